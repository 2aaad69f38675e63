#pragma once
// What both conversions share: the staging buffer that gathers a batch of up to 100 sectors, and
// the counters of the copy. Each conversion sets its own start values.
#include "disk/sectors.h"

#include <cstdint>

constexpr int StagingSlots = 100;

// Slots are numbered 1 to 100; slot n is StagingBuffer[n - 1].
extern uint8_t StagingBuffer[StagingSlots][SectorSize];

// Wide enough for every count a boot sector can give: 1 to 65535 sectors.
extern int32_t CurrentSector;  // the sector being worked on, from 0
extern int32_t NextSlot;       // the slot that receives the next sector: 1 to 101
extern int32_t FlushSlot;      // the slot being written out during a flush
extern int32_t NextRecord;     // the next image record to write (disk to image)
extern int32_t NextDiskSector; // the next disk sector to write, and the count written so far
extern char OverwriteAnswer;   // the key answered to the overwrite question, upper-cased

// Copies `bytes` into slot `slot`.
void StageSector(int32_t slot, const uint8_t (&bytes)[SectorSize]);
// Copies slot `slot` into SectorBuffer.
void UnstageSector(int32_t slot);
