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
// nothing.
uint16_t TransferSectors(uint8_t (&buffer)[SectorSize], uint16_t drive, uint16_t count,
                         uint16_t first, uint8_t writeFlag);
uint16_t ReadSectors(uint8_t (&buffer)[SectorSize], uint16_t drive, uint16_t count, uint16_t first);
uint16_t WriteSectors(uint8_t (&buffer)[SectorSize], uint16_t drive, uint16_t count,
                      uint16_t first);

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
