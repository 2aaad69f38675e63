// The geometry rule: the boot sector's values within the BIOS limits, else a format's.
#include "disk/geometry.h"

namespace {

// The BIOS limits, beyond which a boot sector's geometry is not taken as a disk's.
constexpr unsigned MostSectorsPerTrack = 63;
constexpr unsigned MostHeads = 255;

} // namespace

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
