/*
 * Passes sector requests on to the platform's drive calls, cutting each drive number to its low 8
 * bits. Single sectors use the caller's buffer and whole tracks the shared TrackBuffer, so a
 * track's data must be used before the next track request overwrites it. The result is returned;
 * TransferStatus is not set here.
 */
#include "disk/sectors.h"

#include "platform/drives.h"
#include "platform/terminal.h"

uint8_t SectorBuffer[SectorSize];
uint8_t TrackBuffer[TrackCapacity][SectorSize];
uint16_t TransferStatus = 0;

namespace {

constexpr int32_t FixedTrackLength = 18;

} // namespace

uint16_t TransferSectors(uint8_t (&buffer)[SectorSize], uint16_t drive, uint16_t count,
                         uint16_t first, uint8_t writeFlag) {
    if (count != 1) {
        return StatusGeneralFailure;
    }
    TerminalFlush();
    // Only a flag of exactly 1 writes; every other value reads.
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

uint16_t TransferTrack(uint16_t drive, uint32_t first, uint16_t count, bool write) {
    static_assert(TrackCapacity <= DriveRequestSectors);
    if (count < 2 || count > TrackCapacity) {
        return StatusGeneralFailure;
    }
    TerminalFlush();
    // The rows of TrackBuffer lie one behind another, so a request of several sectors runs on from
    // the first row into the next.
    return DriveTransfer(static_cast<uint8_t>(drive & 0xFF), first, count, TrackBuffer[0], write);
}

int32_t TrackLength(uint16_t sectorsPerTrack, int32_t totalSectors) {
    // A value of 9 on a 720-sector disk is kept; 0 or 65 gives 18. The fallback is not held to
    // totalSectors: a 10-sector disk gets 18 too.
    if (sectorsPerTrack >= 1 && sectorsPerTrack <= TrackCapacity &&
        sectorsPerTrack <= totalSectors) {
        return sectorsPerTrack;
    }
    return FixedTrackLength;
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
    // The division drops a partial sector at the end: 1000 bytes count as 1.
    sectors = bytes / SectorSize;
    return true;
}

bool DriveIsFile(uint16_t drive, const char* name) {
    return SameMedium(name, DriveName(drive));
}
