#pragma once
// The one geometry rule that every copy and every look at a disk uses: how many sectors make a
// track and how many heads a disk has, from its boot sector or its floppy format.
#include "disk/boot.h"
#include "disk/floppy_formats.h"

#include <cstdint>

enum class GeometrySource : uint8_t {
    BootSector,   // the boot sector's own values, within the BIOS limits
    FloppyFormat, // those of the floppy format with the disk's sector count
    Assumed,      // neither: a 1.44M floppy's track, two heads
};

struct DiskGeometry {
    unsigned SectorsPerTrack = 18;
    unsigned Heads = 2;
    GeometrySource Source = GeometrySource::Assumed;
    const FloppyFormat* Format = nullptr; // FloppyFormat: the format taken
};

// The boot sector's geometry (`boot` may be null) when it gives 512-byte sectors, 1 to 63 sectors
// a track and 1 to 255 heads; else that of the floppy format with `sectors` sectors; else a
// 1.44M floppy's track.
DiskGeometry GeometryOf(const BootSectorFields* boot, int64_t sectors);
