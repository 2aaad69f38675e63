#pragma once
// The value that carries a rescue (rescue.h), the events it reports and the outcome it returns:
// what the rescue's parts (its image, its checks of one disk, its passes) share, so that each
// stands on this and none on the whole rescue.
#include "convert/drive_geometry.h"
#include "convert/rescue_estimate.h"
#include "disk/geometry.h"
#include "image/writer.h"
#include "platform/drive.h"
#include "platform/track_read.h"

#include <chrono>
#include <cstdint>

// The most sectors a disk's count gives.
constexpr int32_t MostSectors = 65535;

// What a rescue knows of each sector, by the characters of GNU ddrescue's mapfile states.
enum class RescueSector : char {
    NonTried = '?',   // not read in this run yet (on a resume: a record still missing or bad)
    NonTrimmed = '*', // in a track whose one request failed; not yet read on its own
    NonScraped = '/', // (not used: a track's sectors are read one by one at once)
    BadSector = '-',  // failed when read on its own
    Finished = '+',   // in the image, checksum right
};

// The phase the rescue is in, the "current_status" of the mapfile.
enum class RescuePhase : char {
    Copying = '?',  // the first pass, a track a request
    Retrying = '-', // the later passes, a sector a request
    Finished = '+',
};

struct RescuePosition {
    int64_t Sector = 0; // the sector being read, or the last one read
    RescuePhase Phase = RescuePhase::Copying;
    int Pass = 1;
};

// What the progress line shows, from what this run has measured.
struct RescueFigures {
    int Pass = 1;
    int LastPass = 1; // the most passes this run may make
    bool BySector = false;
    int64_t Sectors = 0;
    int64_t Good = 0;
    int64_t Bad = 0;     // missing, and failed in this run: in a track request or on their own
    int64_t Settled = 0; // good, or tried as often as this run may: nothing more to do for them
    int64_t Sector = 0;  // the one being read
    RescueMeasured Measured;
    RescueWork Work;
};

enum class CountSource : uint8_t { ImageHeader, CommandLine, BootSector, DriveSize, Format };

enum class RescueEnd : uint8_t {
    Done,              // every pass made; the image may still miss sectors
    Interrupted,       // a signal stopped it between requests; everything read is in the image
    DriveFailed,       // the drive could not be opened or its buffer dropped: Error
    DriveBusy,         // another program writes the disk in the drive, through some path to it
    ImageIsDrive,      // the image is the drive itself
    ImageOnDisk,       // the image's folder is on the file system of the disk being rescued
    DanglingLink,      // the image's name is a symbolic link to nothing
    ImageFailed,       // opening, reading, writing or syncing the image failed: Error
    ImageNotAFile,     // the image's name is no regular file
    ImageBusy,         // another program writes the image, or holds it
    ImageForeign,      // the image to go on with is another user's, or others may write it
    HeaderZeroButData, // a header count of 0 over more than an unfinished rescue leaves
    NoDiskCount,       // the header count is none a disk has: Count
    ImageTooLong,      // longer than its count calls for: Length, Count
    OtherBootSector,   // the drive's boot sector is not the one in the image
    SectorsDiffer,     // --sectors is not the image's count: Count, Given
    OtherCount,        // the drive's boot sector gives another count: Given, Count
    OtherSector,       // a sector the image holds whole reads otherwise from the drive: Given
    CountUnknown,      // no count known for a new image; BootRead tells why
    GeometryDiffers,   // the drive reads by another geometry than the disk's: DriveGeometry
    Broken,            // a write of the image or a save of the map failed; the reason was said
};

// How a rescue ended, with the values of a refusal; the rest of what it found is in its copy.
struct RescueOutcome {
    RescueEnd End = RescueEnd::Done;
    int Error = 0;     // DriveFailed, ImageFailed: the errno, 0 where the system named none
    int32_t Given = 0; // SectorsDiffer: --sectors; OtherCount: the boot sector's count;
                       // OtherSector: the sector
};

struct RescueEvents {
    // Between drive requests: the figures for a progress line.
    virtual void Progress(const RescueFigures& figures) = 0;
    // Every couple of seconds and at the end: the map of what is known, to keep; false when it
    // could not be kept (the reason said), which stops the rescue.
    virtual bool SaveMap(const RescuePosition& position, const RescueSector* sectors,
                         int32_t count) = 0;
    // The drive holds fewer sectors than the disk: those behind it cannot be read from it.
    virtual void DriveSmallerThanDisk(int64_t driveSectors, int32_t count) = 0;
    // The image could not be written or synced: why, in the system's words (errno).
    virtual void ImageWriteFailed(int error) = 0;
    // The floppy driver would not leave the retries to the rescue: its own stay (errno).
    virtual void DriverKeepsItsRetries(int error) = 0;
    // True when a signal asks the rescue to stop, between requests.
    virtual bool Interrupted() = 0;

  protected:
    ~RescueEvents() = default;
};

// A sector travels: ReadKeptTrack puts its track into Track (or ReadSectors the sector alone into
// SectorBuffer), KeepSector copies it into the data of Record, gives it its checksum and writes
// the record at its place.
struct RescueCopy {
    // What the rescue is given.
    const char* DrivePath = nullptr;
    const char* ImageName = nullptr;
    int Retries = 20;    // sector passes after the first, track by track
    int32_t Sectors = 0; // the disk's count as given, 0 when not given
    // --geometry: the disk's format as given, for a disk whose boot sector does not give it.
    const FloppyFormat* Format = nullptr;

    // The drive read and the image filled in place.
    Drive Source;
    ImageWriter ImageFile;
    const char* ImageUsed = nullptr; // the file filled: ImageName, or the NAME.part it finishes
    char PartName[FileNameCapacity] = {};
    int64_t ImageLength = 0; // bytes in the image when it was opened
    int32_t Count = 0;       // the header count; 0 while the image has none yet
    // The NAME.part finished goes over an image under the name.
    bool ReplacesImage = false;

    // Where the count and the track length came from.
    CountSource CountFrom = CountSource::ImageHeader;
    DiskGeometry Geometry;
    const FloppyFormat* FormatBySize = nullptr;
    GeometryCheck DriveGeometry; // the drive's geometry held against the disk's
    bool BootRead = false;       // Boot was read from the drive now
    uint8_t Boot[512] = {};

    // Each sector: its record in the image holds it, and what is known of it.
    bool Good[MostSectors] = {};
    RescueSector States[MostSectors] = {};
    // Of each sector, its reads of its own that failed in this run (at most 255 counted).
    uint8_t Failures[MostSectors] = {};

    // The run's counters. Of the missing sectors: those in a failed track request not yet read on
    // their own (NonTrimmed), those that failed a read of their own (BadSector), and those that
    // failed in the last pass this run may make.
    int64_t Untried = 0;
    int64_t Failed = 0;
    int64_t GivenUp = 0;
    // The floppy driver recalibrates the head at the first read after a move: that read's time is
    // the move's.
    bool MoveInNextRead = false;
    int Passes = 0;
    int64_t Recovered = 0;              // records filled in this run
    int64_t RecoveredAfterFailures = 0; // of them, sectors that had failed a read of their own
    bool Unsynced = false;
    bool Broken = false;
    RescuePosition Position;
    RescueFigures Figures;
    std::chrono::steady_clock::time_point LastSave;

    KeptTrack Track;        // the track read last, by the checks or the first pass
    SectorRun SectorBuffer; // a sector read on its own
    StoredRecord Record = {};
};

// Sectors whose records do not hold them yet.
int64_t MissingSectors(const RescueCopy& copy);

// Every change of a sector's state goes through here, so that the counts stay true.
void SetSectorState(RescueCopy& copy, int64_t sector, RescueSector state);
