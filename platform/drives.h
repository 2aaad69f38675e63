#pragma once
// Floppy drives A: and B: as Linux paths: a block device (floppy, USB floppy, loop device) or a
// regular file holding a raw disk image, logical sector k at byte k * 512.
#include <cstdint>

constexpr uint16_t DriveSectorBytes = 512;

// Status words in the style of the DOS absolute disk services; never 0 on failure.
constexpr uint16_t StatusUnknownUnit = 0x0001;
constexpr uint16_t StatusNotReady = 0x8002;
constexpr uint16_t StatusWriteProtected = 0x0300;
constexpr uint16_t StatusSectorNotFound = 0x0408;
constexpr uint16_t StatusDataError = 0x1004;
constexpr uint16_t StatusGeneralFailure = 0x200C;

// Moves one sector between `bytes` (exactly 512 bytes) and `sector` of `drive` (0 = A:, 1 = B:).
// Returns 0 only when that one sector was read whole, or written and is on the medium (block
// devices are written synchronously; see DriveCommit for a regular file).
uint16_t DriveTransfer(uint8_t drive, uint16_t sector, uint8_t* bytes, bool write);

// Makes the writes to a regular file standing in for `drive` durable; 0 on success.
uint16_t DriveCommit(uint8_t drive);

// The path that stands for `drive`: $QIV_DRIVE_A / $QIV_DRIVE_B, default /dev/fd0 / /dev/fd1.
const char* DrivePath(uint8_t drive);
