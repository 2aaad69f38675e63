#pragma once
// A drive read without ever being written, through the one drive layer: a block device, read past
// the page cache so that each read reports what the medium did to its sectors, or a regular file
// holding a raw disk image. Every failure is said on standard error.
#include "platform/drive.h"
#include "platform/track_read.h"

#include <cstdint>

struct DriveSource {
    const char* Name = nullptr;
    Drive Reader;
    int64_t Length = 0; // bytes the drive holds, as far as the system can tell
};

// On failure the reason is on standard error. The drive is claimed for reading first
// (DriveClaim): a disk another program is writing is not read; without `claim`, ClaimDriveSource
// must follow before anything is read of it but what tells whether it is a drive at all.
bool OpenDriveSource(const char* name, DriveSource& drive, bool claim = true);
bool ClaimDriveSource(DriveSource& drive);
void CloseDriveSource(DriveSource& drive);

enum class SectorRead {
    Read,    // every byte asked for
    PastEnd, // the drive ends before or inside the sectors
    Failed,  // the read failed; `error` holds errno
};

// What a status of the drive layer's reads says of the sectors asked for; `error` holds the
// drive's errno, and on Failed the errno to name (EIO where the system named none).
SectorRead SectorReadOf(uint16_t status, int& error);

// `count` sectors from `first` in one drive request into run.Sectors[at ..].
SectorRead ReadDriveSectors(DriveSource& drive, int64_t first, uint32_t count, SectorRun& run,
                            int& error, uint32_t at = 0);

// Why the drive `name` could not be opened or read: the system's words for `error` (EIO where it
// named none), or that it is no drive at all.
void ComplainOfDriveFailure(const char* name, int error);

// Drops the floppy driver's track buffer, so that what is read next comes from the medium;
// nothing to do on any other drive. On failure the reason is on standard error.
bool FlushDriveBuffer(DriveSource& drive);
