#include "disk/sectors.h"

#include "platform/drives.h"

uint8_t SectorBuffer[SectorSize];
uint16_t TransferStatus = 0;

uint16_t TransferSectors(uint8_t (&buffer)[SectorSize], uint16_t drive, uint16_t count,
                         uint16_t first, uint8_t writeFlag) {
    if (count != 1) {
        return StatusGeneralFailure;
    }
    return DriveTransfer(static_cast<uint8_t>(drive & 0xFF), first, 1, buffer, writeFlag == 1);
}

uint16_t ReadSectors(uint8_t (&buffer)[SectorSize], uint16_t drive, uint16_t count,
                     uint16_t first) {
    return TransferSectors(buffer, drive, count, first, 0);
}

uint16_t WriteSectors(uint8_t (&buffer)[SectorSize], uint16_t drive, uint16_t count,
                      uint16_t first) {
    return TransferSectors(buffer, drive, count, first, 1);
}

uint16_t CommitSectors(uint16_t drive) {
    return DriveCommit(static_cast<uint8_t>(drive & 0xFF));
}

const char* DriveName(uint16_t drive) {
    return DrivePath(static_cast<uint8_t>(drive & 0xFF));
}

const char* DriveFailureReason(uint16_t drive) {
    return DriveFailureText(static_cast<uint8_t>(drive & 0xFF));
}

bool DriveSectorCount(uint16_t drive, int64_t& sectors) {
    int64_t bytes = 0;
    if (!DriveSizeKnown(static_cast<uint8_t>(drive & 0xFF), bytes)) {
        return false;
    }
    sectors = bytes / SectorSize;
    return true;
}

bool DriveIsFile(uint16_t drive, const char* name) {
    return SameMedium(name, DriveName(drive));
}
