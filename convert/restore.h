#pragma once
// An image written back onto a disk and read back: qivtool's restore. The image is proved as /FD
// proves it before the first write; the disk may first be formatted to the image's format; every
// track is written, read back from the medium and compared, and written again while it does not
// hold, a bounded number of times. What would not hold is listed, never hidden.
#include "convert/copy_events.h"
#include "convert/drive_geometry.h"
#include "convert/image_proof.h"
#include "convert/outcome.h"
#include "disk/boot.h"
#include "disk/floppy_formats.h"
#include "image/reader.h"
#include "platform/drive.h"

#include <cstdint>

// A track that does not hold is written again at most this often before its sectors are given up.
constexpr int RestoreRewrites = 3;
// The most sectors a disk's count gives.
constexpr int32_t RestoreMostSectors = 65535;

enum class RestoreEnd : uint8_t {
    Done,                 // every track written and read back; NotHeldCount sectors would not hold
    Interrupted,          // a signal stopped it between requests
    ImageNotFound,        // there is no image file of that name
    ImageNotAFile,        // the image's name is a FIFO, a socket or a folder
    ImageIsDrive,         // the image is the drive's medium itself
    ImageBusy,            // another program writes the image
    ImageFailed,          // an operation on the image failed: Code, Error
    NoImageCount,         // the header count is no disk's sector count
    BadRecord,            // Record's checksum is wrong (RecordNotRead: a placeholder of a rescue)
    HeaderDisagrees,      // the header count is not the count of the image's boot sector
    ImageChanged,         // a batch read for the writing is not the batch proved
    DriveBusy,            // another program writes the disk, through some path to it
    DriveBeingRead,       // another program reads the disk
    NoDisk,               // the drive does not open, or its sector 0 does not read: Error, Finding
    DriveTooSmall,        // the drive holds fewer sectors than the image: Given
    OtherSize,            // the disk's boot sector gives another count: Given
    NoFormatNamed,        // --format, and neither the image's boot sector nor --geometry names one
    GeometryDiffers,      // --geometry's format has another count than the image
    CannotFormat,         // --format on a drive that is no floppy driver's
    FormatFailed,         // a track would not format: Error, Track
    WriteFailed,          // a write failed for another reason than the medium's (write-protected,
                          // gone): Error, Sector
    ReadBackFailed,       // a read-back failed for another reason than the medium's: Error, Sector
    DriveGeometryDiffers, // the drive reads by another geometry than the image's, unmended:
                          // GeometryText
    NoDriveFormat,        // --format: no format of the driver's table for this drive is the
                          // image's
    GeometryRefused,      // --format: the driver would not be set to the image's format: Error
};

struct RestoreOutcome {
    RestoreEnd End = RestoreEnd::Done;
    int Error = 0;      // the errno behind a failure, 0 when the system named none
    uint16_t Code = 0;  // ImageFailed: the failure code of the image operation
    int32_t Record = 0; // BadRecord
    bool RecordNotRead = false;
    int32_t Given = 0;  // DriveTooSmall: the drive's sectors; OtherSize: the disk's count
    int32_t Sector = 0; // WriteFailed, ReadBackFailed
    int32_t Track = 0;  // FormatFailed: the track (cylinder * heads + head)
    DiskFinding Finding = DiskFinding::None; // NoDisk
    bool DiskPartlyWritten = false;          // a write (or a format) reached the disk
};

struct RestoreEvents : StopQuestion {
    // The restore of `total` sectors begins, with `tracks` to format first (0: none).
    virtual void RestoreStarts(int32_t total, int32_t tracks) = 0;
    // `formatted` tracks of `tracks` are formatted.
    virtual void TrackFormatted(int32_t formatted, int32_t tracks) = 0;
    // `done` sectors are written and read back; `notHeld` of them would not hold, `rewrites`
    // tracks were written again.
    virtual void SectorsDone(int32_t done, int32_t total, int32_t notHeld, int32_t rewrites) = 0;

  protected:
    ~RestoreEvents() = default;
};

// A sector travels: ReadProvedBatch puts its batch into Proof.StagingBuffer, its data is copied
// into its place in TrackBuffer, WriteSectors writes its track, ReadSectors reads the tracks of the
// request back into ReadBack, which must equal TrackBuffer.
struct RestoreCopy {
    // What the restore is given.
    const char* DrivePath = nullptr;
    const char* ImageName = nullptr;
    bool Format = false;                   // --format: format every track first
    bool Force = false;                    // --force: over a file system of another size too
    const FloppyFormat* Named = nullptr;   // --geometry
    int RewritesAllowed = RestoreRewrites; // --rewrites

    // The drive, read through one opening and written through another; the image.
    Drive Source;
    Drive Target;
    ImageReader ImageFile;
    ImageProof Proof;
    BootSectorFields ImageBoot = {};
    int32_t TotalSectors = 0;
    const FloppyFormat* ImageFormat = nullptr; // the format written, where one is named
    unsigned SectorsPerTrack = 18;
    unsigned Heads = 2;
    unsigned TracksARequest = 1; // tracks read back in one request: a cylinder where it fits
    GeometryCheck DriveGeometry; // the drive held against the image's geometry
    char GeometryText[400] = {}; // DriveGeometryDiffers: the two geometries in words

    // The counters.
    int32_t Done = 0;     // sectors written and read back
    int32_t Rewrites = 0; // tracks written again
    int32_t TracksFormatted = 0;
    bool NotHeld[RestoreMostSectors] = {};
    int32_t NotHeldCount = 0;
    bool Written[DriveRunSectors] = {}; // of the request being made: its write went through

    SectorRun TrackBuffer;
    SectorRun ReadBack;
};

RestoreOutcome Restore(RestoreCopy& copy, RestoreEvents& events);
