#include "convert/staging.h"

#include "front/ending.h"

#include <cstring>

uint8_t StagingBuffer[StagingSlots][SectorSize];
int16_t CurrentSector = 0;
int16_t NextSlot = 1;
int16_t FlushSlot = 1;
int16_t NextRecord = 1;
int16_t NextDiskSector = 0;
char OverwriteAnswer = ' ';

void StageSector(int16_t slot, const uint8_t (&bytes)[SectorSize]) {
    CheckRange(slot, 1, StagingSlots);
    memcpy(StagingBuffer[slot - 1], bytes, SectorSize);
}

void UnstageSector(int16_t slot) {
    CheckRange(slot, 1, StagingSlots);
    memcpy(SectorBuffer, StagingBuffer[slot - 1], SectorSize);
}
