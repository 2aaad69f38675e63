/*
 * Matches disks against a table of floppy formats and settles the track length and head count to
 * use. The sector count is the key to the table; FloppyFormatOf also demands that the boot
 * sector's other values agree, while GeometryOf turns to the table only when the boot sector's own
 * values are out of range.
 */
#include "disk/geometry.h"

namespace {

constexpr FloppyFormat Formats[] = {
    {320, 8, 1, "160K"},  {360, 9, 1, "180K"},   {640, 8, 2, "320K"},    {720, 9, 2, "360K"},
    {1440, 9, 2, "720K"}, {2400, 15, 2, "1.2M"}, {2880, 18, 2, "1.44M"}, {5760, 36, 2, "2.88M"},
};

// The BIOS limits, beyond which a boot sector's geometry is not taken as a disk's.
constexpr unsigned MostSectorsPerTrack = 63;
constexpr unsigned MostHeads = 255;

} // namespace

const FloppyFormat* FloppyFormatOfCount(int64_t sectors) {
    for (const FloppyFormat& format : Formats) {
        if (sectors == format.TotalSectors) {
            return &format;
        }
    }
    return nullptr;
}

const FloppyFormat* FloppyFormatOf(const BootSectorFields& fields) {
    const FloppyFormat* format = FloppyFormatOfCount(fields.TotalSectors);
    // The null test stands before the format is read. A count of 2880 with 9 sectors a track
    // matches nothing.
    if (fields.BytesPerSector != SectorSize || format == nullptr ||
        fields.SectorsPerTrack != format->SectorsPerTrack || HeadsOf(fields) != format->Heads) {
        return nullptr;
    }
    return format;
}

DiskGeometry GeometryOf(const BootSectorFields* boot, int64_t sectors) {
    DiskGeometry geometry;
    if (boot != nullptr && boot->BytesPerSector == SectorSize && boot->SectorsPerTrack >= 1 &&
        boot->SectorsPerTrack <= MostSectorsPerTrack && HeadsOf(*boot) >= 1 &&
        HeadsOf(*boot) <= MostHeads) {
        geometry.SectorsPerTrack = boot->SectorsPerTrack;
        geometry.Heads = HeadsOf(*boot);
        geometry.Source = GeometrySource::BootSector;
        return geometry;
    }
    // With 0 sectors a track in the boot sector, a count of 1440 still gives 9 and 2; a count of
    // 1000 keeps the defaults.
    const FloppyFormat* format = FloppyFormatOfCount(sectors);
    if (format != nullptr) {
        geometry.SectorsPerTrack = format->SectorsPerTrack;
        geometry.Heads = format->Heads;
        geometry.Source = GeometrySource::FloppyFormat;
        geometry.Format = format;
    }
    return geometry;
}
