#pragma once
// How a copy ended. A copy never ends the program: it hands back what happened, and the front
// end says it and ends.
#include <cstdint>
#include <source_location>

// The two 16-bit groups of a failure location: the source file (a hash of its name, not of its
// path, so every build of the same source names the same unit) and the line of the check.
struct FailureLocation {
    uint16_t Unit = 0;
    uint16_t Line = 0;
};
FailureLocation LocationOf(const std::source_location& where);

constexpr uint16_t CodeRangeCheck = 201;

enum class CopyEnd : uint8_t {
    Done,
    NoDisk,            // sector 0 of the drive did not read; Error says why, where the system did
    OverwriteDeclined, // the key answered to the overwrite question was not Y
    UnknownSectorSize, // the boot sector gives another sector size than 512 bytes
    NoSectorCount,     // the boot sector's count is 0
    CountTooLarge,     // the boot sector gives only in the 32-bit field a count above 65535
    CountInLargeField, // the boot sector gives its count of 1 to 65535 only in that field
    SizeMismatch,      // the disk's count is not the image's, or the drive holds fewer sectors
    GeometryDiffers,   // the drive reads by another geometry than the disk's, and cannot be set
                       // to it: the copy's Geometry says both
    BadRecord,         // Record's checksum is wrong
    HeaderDisagrees,   // the image's header count is not the count of the boot sector it holds
    ImageChanged,      // a batch read for the copy is not the batch proved before it
    ReadFailed,        // Sector failed to read every time it was tried
    WriteFailed,       // Sector failed to write every time, or the drive's sync failed
    ImageNotFound,     // there is no image file of that name
    ImageIsDrive,      // the image file is the drive's medium itself
    ImageOnDisk,       // the image's folder is on the file system of the disk being copied
    BeingWritten,      // another program writes the image, or holds it while it reads it
    DriveBeingWritten, // another program writes the disk in the drive, through some path to it
    DriveBeingRead,    // another program reads the disk in the drive that this copy would write
    PartKept,          // NAME.part is kept from a copy that did not finish
    ForeignPart,       // NAME.part is another user's, or others may write it: Name, Reason
    DanglingLink,      // the image name is a symbolic link to nothing
    NotAFile,          // the image name is a FIFO, a socket or a folder
    NoRoom,            // the image's file system has less room than the image takes: Needed, Room
    RunTimeFailure,    // an image-file operation or a bounds test failed: Code, Error, Where
    Interrupted,       // Signal arrived; what was read is kept
};

// What a look at the disk found when its first sector gave no count to copy by.
enum class DiskFinding : uint8_t {
    None,
    NotFormatted,     // no sector of its first track reads: the disk was never formatted
    NoFormatFound,    // the floppy driver found a disk whose first sector reads in no format it
                      // knows: never formatted, or its boot sector damaged
    NoBootSector,     // sector 0 reads but holds no boot sector (a blank or freshly formatted one)
    BootSectorFailed, // sector 0 does not read while others of its track do
};

struct CopyOutcome {
    CopyEnd End = CopyEnd::Done;
    uint16_t Code = 0;            // RunTimeFailure: the failure code
    int Error = 0;                // the errno behind a failure, 0 when the system named none
    const char* Name = nullptr;   // the file or drive the failure concerns
    const char* Reason = nullptr; // ForeignPart: why, in words that follow the name
    FailureLocation Where;        // RunTimeFailure: where the failing check was made
    int32_t Record = 0;           // BadRecord
    bool RecordNotRead = false;   // BadRecord: the record is a placeholder of a sector never read
    DiskFinding Finding = DiskFinding::None; // NoDisk: what the rest of the first track says
    int64_t Needed = 0;                      // NoRoom: the bytes the image takes
    int64_t Room = 0;                        // NoRoom: the bytes free where it would be written
    int32_t Sector = 0;                      // ReadFailed, WriteFailed
    const char* KeptIn = nullptr;   // a failed copy into an image: the file that holds what was
                                    // read, or nullptr
    bool DiskPartlyWritten = false; // a copy onto a disk ended after its first write
};

// Sets `outcome` to the run-time failure of an image-file operation unless `code` is 0; true when
// the copy may go on.
bool IoSucceeded(uint16_t code, int error, const char* name, CopyOutcome& outcome,
                 std::source_location where = std::source_location::current());

// Sets `outcome` to run-time failure 201 unless lower <= value <= upper; true when it is within.
bool InRange(int32_t value, int32_t lower, int32_t upper, CopyOutcome& outcome,
             std::source_location where = std::source_location::current());
