#pragma once
// A copy's outcome as the program says it: the message and the exit status of each way a copy
// can end, and after the message the lines that say in Linux's words what went wrong.
#include "convert/copy_events.h"
#include "convert/drive_geometry.h"
#include "convert/outcome.h"
#include "disk/boot.h"
#include "platform/keys.h"

#include <cstdint>

// What the copy knew when it ended, for the lines after its message.
struct CopyFacts {
    CopyDirection Direction = CopyDirection::DiskToFile;
    const char* DrivePath = nullptr;
    const char* ImageName = nullptr;
    const BootSectorFields* Boot = nullptr;  // the drive's boot sector, once it was read
    int32_t ImageSectors = 0;                // image to disk: the count of the image's header
    int64_t DriveBytes = 0;                  // the drive's size, 0 when unknown
    KeyAnswer Answer = KeyAnswer::Possible;  // why the overwrite question got no key, if it did not
    const GeometryCheck* Geometry = nullptr; // the drive's geometry held against the disk's
    const FloppyFormat* DriveFormat = nullptr; // the format the drive reads a disk without a boot
                                               // sector by
};

// Returns when the copy is done; otherwise says why it ended and ends the program.
void EndUnlessDone(const CopyOutcome& outcome, const CopyFacts& facts);

// True when `name` ends as a raw disk image's name does (.img, .ima, .dsk, .vfd, in any case).
bool LooksLikeRawDiskName(const char* name);
