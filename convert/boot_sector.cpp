/*
 * Turns a failed read of sector 0, or a sector count no image can hold, into the end a copy
 * reports before it transfers anything.
 */
#include "convert/boot_sector.h"

#include <cstring>

bool ReadBootSector(Drive& drive, const char* path, SectorRun& run, CopyEvents& events,
                    uint16_t& status, BootSectorFields& boot, CopyOutcome& outcome) {
    memset(run.Sectors[0], '0', SectorSize);
    events.DriveRequest();
    // One attempt only, without the retries the copy loops give a sector; on failure `boot` keeps
    // its old contents.
    status = ReadSectors(drive, 0, 1, run);
    if (status != 0) {
        outcome.End = CopyEnd::NoDisk;
        outcome.Error = drive.Error;
        outcome.Name = path;
        return false;
    }
    boot = ParseBootSector(run.Sectors[0]);
    return true;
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
