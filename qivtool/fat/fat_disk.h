#pragma once
// The disk that files and get read a FAT file system from: a QIV image, or a drive (a block device
// or a raw disk image) read through the drive layer and never written. The one place that turns
// an opened image or drive into the FAT reader's sector source.
#include "disk/floppy_formats.h"
#include "fat/fat.h"
#include "qivtool/drive_source.h"
#include "qivtool/image_reading.h"

static_assert(FatSectorBytes == DriveSectorBytes && FatSectorBytes == RecordDataSize,
              "a sector of the FAT reader is a sector of a drive and the data of a record");

struct FatDisk {
    const char* Name = nullptr;
    bool IsDrive = false;
    ImageSource Image;
    DriveSource Drive;
    KeptTrack Track; // a drive is read a track a request, as the copies read it
    FatSectorSource Source;
};

// A regular file is a QIV image unless it looks like a raw disk image; a block device is a drive.
// On failure the reason is on standard error. A signal ends every read that follows, as a failed
// one: the command then ends as the signal would.
// `format` (--geometry, or nullptr) is the disk's format, whatever its boot sector gives: the
// tracks it is read by, its count, and the geometry a drive is held against (set to, on the
// floppy driver's drive) before anything past the boot sector is read.
bool OpenFatDisk(const char* name, FatDisk& disk, const FloppyFormat* format = nullptr);
void CloseFatDisk(FatDisk& disk);
