/*
 * Copies one sector at a time into and out of the staging slots, each number checked before it
 * becomes an index, since slot 0 would fall before the buffer.
 */
#include "convert/staging.h"

#include "front/ending.h"

#include <cstring>

uint8_t StagingBuffer[StagingSlots][SectorSize];
int32_t CurrentSector = 0;
int32_t NextSlot = 1;
int32_t FlushSlot = 1;
int32_t NextRecord = 1;
int32_t NextDiskSector = 0;
char OverwriteAnswer = ' ';

void StageSector(int32_t slot, const uint8_t (&bytes)[SectorSize]) {
    CheckRange(slot, 1, StagingSlots);
    memcpy(StagingBuffer[slot - 1], bytes, SectorSize);
}

void UnstageSector(int32_t slot) {
    CheckRange(slot, 1, StagingSlots);
    memcpy(SectorBuffer, StagingBuffer[slot - 1], SectorSize);
}
