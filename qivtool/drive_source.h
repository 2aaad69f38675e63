#pragma once
// A drive read without ever being written, through the one drive layer (platform/drives): a block
// device, read past the page cache so that each read reports what the medium did to its sectors,
// or a regular file holding a raw disk image.
#include "platform/drives.h"

#include <cstdint>

struct DriveSource {
    const char* Name = nullptr;
    DriveChannel Channel;
    int64_t Length = 0; // bytes the drive holds, as far as the system can tell
};

// On failure the reason is on standard error.
bool OpenDriveSource(const char* name, DriveSource& drive);
void CloseDriveSource(DriveSource& drive);

enum class SectorRead {
    Read,    // every byte asked for
    PastEnd, // the drive ends before or inside the sectors
    Failed,  // the read failed; `error` holds errno
};

SectorRead ReadDriveSector(DriveSource& drive, int64_t sector, uint8_t (&bytes)[512], int& error);
// `count` sectors from `first` in one drive request (at most DriveRequestSectors): a track.
SectorRead ReadDriveSectors(DriveSource& drive, int64_t first, uint32_t count, uint8_t* bytes,
                            int& error);

// Drops the floppy driver's track buffer, so that what is read next comes from the medium;
// nothing to do on any other drive. On failure the reason is on standard error.
bool FlushDriveBuffer(DriveSource& drive);
// Resets the floppy controller and drops its buffer, between passes over a failing disk; nothing
// to do on any other drive. On failure the reason is on standard error.
bool ResetDrive(DriveSource& drive);

// On the floppy driver's drive, makes a failed read fail after its first controller attempt,
// without the recalibrations the driver makes after each (its error policy, SingleAttemptPolicy),
// until RestoreDriveRetries: a rescue makes its retries itself. Nothing to do on any other drive.
// When the driver does not let it, this says so on standard error and the driver's own retries
// stay.
void TakeOverDriveRetries(DriveSource& drive);
// Gives the driver back the policy it had; safe in a signal handler, and nothing to do when none
// was taken over.
void RestoreDriveRetries();
