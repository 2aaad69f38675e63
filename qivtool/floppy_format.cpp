/*
 * Looks a disk up in one table of floppy geometries, by boot sector parameters or by sector count
 * alone. Results point into static storage, so callers must not free them.
 */
#include "qivtool/floppy_format.h"

#include "qivtool/sector_count.h"

namespace {

constexpr FloppyGeometry Formats[] = {
    {320, 8, 1, "160K"},  {360, 9, 1, "180K"},   {640, 8, 2, "320K"},    {720, 9, 2, "360K"},
    {1440, 9, 2, "720K"}, {2400, 15, 2, "1.2M"}, {2880, 18, 2, "1.44M"}, {5760, 36, 2, "2.88M"},
};

} // namespace

const char* FloppyFormatName(const BootSectorFields& fields) {
    if (fields.BytesPerSector != 512) {
        return nullptr;
    }
    for (const FloppyGeometry& format : Formats) {
        // All three must agree: 1440 sectors with 15 per track match no row and give nullptr.
        if (BootSectorCount(fields) == format.TotalSectors &&
            fields.SectorsPerTrack == format.SectorsPerTrack && HeadsOf(fields) == format.Heads) {
            return format.Name;
        }
    }
    return nullptr;
}

const FloppyGeometry* FloppyGeometryFor(int64_t sectors) {
    for (const FloppyGeometry& format : Formats) {
        if (sectors == format.TotalSectors) {
            return &format;
        }
    }
    return nullptr;
}
