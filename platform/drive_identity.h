#pragma once
// What can be said of a drive for the record of a copy: which kind of device it is, and what the
// system knows of it (the floppy driver's drive type and write protection, a USB drive's vendor
// and model, a loop device's backing file, a file's size). Asks only: nothing is read from the
// medium and nothing is changed.
#include "platform/file_io.h"

#include <cstddef>
#include <cstdint>

enum class DriveKind : uint8_t {
    Unknown,      // the path could not be examined
    FloppyDriver, // the PC floppy driver's device (/dev/fdN)
    Usb,          // a block device on a USB bus (a USB floppy drive)
    Loop,         // a loop device
    BlockDevice,  // another block device
    RawFile,      // a regular file holding a raw disk image
};

constexpr size_t DriveTextBytes = 128;

struct DriveIdentity {
    DriveKind Kind = DriveKind::Unknown;
    char FloppyType[17] = {};         // the floppy driver's drive type (FDGETDRVTYP), "H1440"
    int WriteProtected = -1;          // the floppy driver's (FDGETDRVSTAT): 1, 0, or -1 not known
    char Vendor[DriveTextBytes] = {}; // a SCSI or USB disk's, from sysfs; empty when not known
    char Model[DriveTextBytes] = {};  // likewise
    char Backing[FileNameCapacity] = {}; // a loop device's backing file
    int64_t Bytes = -1;                  // the medium's size; -1 when not known
};

void IdentifyDrive(const char* path, DriveIdentity& identity);

// "the floppy driver", "USB", "loop device", "block device", "raw disk image file", "unknown".
const char* DriveKindName(DriveKind kind);
