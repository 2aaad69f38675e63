#pragma once
// Absolute sector transfer: the one place where sectors cross between a drive and memory.
#include <cstdint>

constexpr int SectorSize = 512;

// The buffer of every sector transfer; no transfer places more than SectorSize bytes in it.
extern uint8_t SectorBuffer[SectorSize];

// Status of the most recent transfer: 0 for success, otherwise the drive's error word.
extern uint16_t TransferStatus;

// Moves `count` sectors from logical sector `first` of `drive` (low 8 bits: 0 = A:, 1 = B:) into
// `buffer`, or from it when `writeFlag` is 1. The buffer holds one sector, so only a count of 1
// moves anything; any other count fails without touching the drive. Prints nothing, retries
// nothing; what the console gathered is on the screen before the drive is asked.
uint16_t TransferSectors(uint8_t (&buffer)[SectorSize], uint16_t drive, uint16_t count,
                         uint16_t first, uint8_t writeFlag);
uint16_t ReadSectors(uint8_t (&buffer)[SectorSize], uint16_t drive, uint16_t count, uint16_t first);
uint16_t WriteSectors(uint8_t (&buffer)[SectorSize], uint16_t drive, uint16_t count,
                      uint16_t first);

// A whole track, or the part of one a copy needs, moves in one drive request through TrackBuffer:
// a drive spends a revolution on every request, not on every byte.
constexpr int TrackCapacity = 64;
extern uint8_t TrackBuffer[TrackCapacity][SectorSize];

// Moves `count` sectors (2 to TrackCapacity) from `first` between TrackBuffer and `drive` in one
// request; 0 only when every one of them was moved. A failed request says nothing of which sector
// failed: the caller moves them one by one.
uint16_t TransferTrack(uint16_t drive, uint32_t first, uint16_t count, bool write);

// The sectors of one track: the boot sector's count when it is plausible (1 to TrackCapacity, and
// no more than the disk holds), otherwise that of a 1.44 MB floppy.
int32_t TrackLength(uint16_t sectorsPerTrack, int32_t totalSectors);

// Makes every sector written to `drive` so far durable; 0 on success. A drive that is written
// synchronously has nothing left to do. A failure is final: it is never retried.
uint16_t CommitSectors(uint16_t drive);

// The name that stands for `drive`.
const char* DriveName(uint16_t drive);
// Why the last read of `drive` failed, in the system's words; nullptr when it named no reason.
const char* DriveFailureReason(uint16_t drive);
// The sectors the medium in `drive` holds, once it has been read; false when that is not known.
bool DriveSectorCount(uint16_t drive, int64_t& sectors);
// True when the file `name` is the medium of `drive` itself, through whatever name.
bool DriveIsFile(uint16_t drive, const char* name);
