#pragma once
// What both copies do first with a drive: read its boot sector, and tell from it whether the disk
// gives a count an image can hold.
#include "convert/copy_events.h"
#include "convert/outcome.h"
#include "disk/boot.h"
#include "platform/drive.h"

#include <cstdint>

// Reads sector 0 of `drive` (at `path`) into run.Sectors[0], filled with the character '0' first
// as the copies always did, and parses it. False, with the no-disk outcome and the system's
// reason, when it does not read; where the medium failed it (a data error), the rest of its first
// track is tried as well, to tell a disk never formatted from one whose boot sector is damaged,
// and a floppy driver that found a disk whose first sector reads in no format it knows has told
// already.
bool ReadBootSector(Drive& drive, const char* path, SectorRun& run, CopyEvents& events,
                    uint16_t& status, BootSectorFields& boot, CopyOutcome& outcome);

// What a boot sector that gives no sector size of 512 bytes is: one of another sector size, or none
// at all (no sector size a disk has).
DiskFinding FindingOfSectorSize(const BootSectorFields& boot);

// Done when the boot sector gives a count an image can hold, otherwise why not.
CopyEnd CountEnd(const BootSectorFields& boot, const uint8_t (&sector)[SectorSize]);
