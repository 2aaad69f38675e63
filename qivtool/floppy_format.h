#pragma once
// The standard PC floppy formats, told apart by the boot sector's parameters.
#include "disk/boot.h"

#include <cstdint>

struct FloppyGeometry {
    int TotalSectors;
    unsigned SectorsPerTrack;
    unsigned Heads;
    const char* Name;
};

// "360K", "1.44M" and so on, or nullptr when the parameters describe none of them.
const char* FloppyFormatName(const BootSectorFields& fields);

// The format whose disks hold `sectors` sectors (no two formats share a count), or nullptr.
const FloppyGeometry* FloppyGeometryFor(int64_t sectors);

// The number of heads, kept in two separate bytes of the boot sector.
inline unsigned HeadsOf(const BootSectorFields& fields) {
    return fields.HeadsLow + 256u * fields.HeadsHigh;
}
