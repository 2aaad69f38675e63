// A drive's boot sector read first, and what count it gives (boot_sector.h).
#include "convert/boot_sector.h"

#include "disk/geometry.h"

#include <cstring>

namespace {

// After sector 0 failed on the medium: whether any other sector of its first track reads. A disk
// never formatted has none; one sector that reads is enough to say the disk was.
DiskFinding LookAtFirstTrack(Drive& drive, SectorRun& run, CopyEvents& events) {
    const int64_t sectors = drive.Size / SectorSize;
    const DiskGeometry geometry = GeometryOf(nullptr, sectors);
    const int64_t track = sectors > 0 && sectors < geometry.SectorsPerTrack
                              ? sectors
                              : static_cast<int64_t>(geometry.SectorsPerTrack);
    for (int64_t sector = 1; sector < track; ++sector) {
        events.DriveRequest();
        const uint16_t status = ReadSectors(drive, static_cast<uint32_t>(sector), 1, run, 1);
        if (status == 0) {
            return DiskFinding::BootSectorFailed;
        }
        if (status != StatusDataError) {
            return DiskFinding::None; // not the medium: the disk may have gone
        }
    }
    return DiskFinding::NotFormatted;
}

} // namespace

bool ReadBootSector(Drive& drive, const char* path, SectorRun& run, CopyEvents& events,
                    uint16_t& status, BootSectorFields& boot, CopyOutcome& outcome) {
    memset(run.Sectors[0], '0', SectorSize);
    events.DriveRequest();
    status = ReadSectors(drive, 0, 1, run);
    if (status != 0) {
        outcome.End = CopyEnd::NoDisk;
        outcome.Error = drive.Error;
        outcome.Name = path;
        if (drive.NoFormatFound) {
            outcome.Finding = DiskFinding::NoFormatFound;
        } else if (status == StatusDataError) {
            outcome.Finding = LookAtFirstTrack(drive, run, events);
        }
        return false;
    }
    boot = ParseBootSector(run.Sectors[0]);
    return true;
}

DiskFinding FindingOfSectorSize(const BootSectorFields& boot) {
    for (unsigned size = 128; size <= 4096; size *= 2) {
        if (boot.BytesPerSector == size) {
            return DiskFinding::None;
        }
    }
    return DiskFinding::NoBootSector;
}

CopyEnd CountEnd(const BootSectorFields& boot, const uint8_t (&sector)[SectorSize]) {
    switch (SectorCountProblem(boot, sector)) {
    case CountProblem::None:
        return CopyEnd::Done;
    case CountProblem::NoCount:
        return CopyEnd::NoSectorCount;
    case CountProblem::OnlyInLargeField:
        // The limit itself still fits: 65535 gives CountInLargeField, 65536 gives CountTooLarge.
        return LargeSectorCount(sector) > 65535 ? CopyEnd::CountTooLarge
                                                : CopyEnd::CountInLargeField;
    }
    return CopyEnd::NoSectorCount;
}
