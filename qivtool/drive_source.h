#pragma once
// A drive read without ever being written: a block device, read with O_DIRECT where the device
// takes it so that each read reports what the medium did to that one sector, or a regular file
// holding a raw disk image.
#include <cstdint>

struct DriveSource {
    const char* Name = nullptr;
    int Fd = -1;
    bool Direct = false;
    int64_t Length = 0; // bytes the drive holds, as far as the system can tell
};

// On failure the reason is on standard error.
bool OpenDriveSource(const char* name, DriveSource& drive);
void CloseDriveSource(DriveSource& drive);

enum class SectorRead {
    Read,    // all 512 bytes
    PastEnd, // the drive ends before or inside the sector
    Failed,  // the read failed; `error` holds errno
};

SectorRead ReadDriveSector(DriveSource& drive, int64_t sector, uint8_t (&bytes)[512], int& error);
