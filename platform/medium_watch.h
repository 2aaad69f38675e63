#pragma once
// Whether the drive holds a disk other than the one taken last: the floppy driver's disk-change
// line, a removable disk's medium gone and back (or a loop device over another file), or, for a
// raw disk image as the drive, another file under its name. What a batch of disks waits on between
// two disks; it looks and never reads the disk.
#include <cstdint>

struct MediumWatch {
    const char* Path = nullptr;
    bool Taken = false;      // a disk was taken from the drive
    bool ChangeSeen = false; // since then, the medium went or changed
    uint64_t Device = 0;     // what was taken: the file (or the loop device's file) and its size
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
};

enum class MediumLook : uint8_t {
    None,     // no disk, or the one taken last
    NewDisk,  // another disk is in the drive and opens
    Unusable, // the path is no drive: neither a block device nor a regular file (errno in error)
};

void WatchDrive(MediumWatch& watch, const char* path);
// Looks at the drive now, quickly.
MediumLook LookForNewDisk(MediumWatch& watch, int& error);
// The disk now in the drive is the one taken: only a change after this makes a new one.
void TakeDisk(MediumWatch& watch);
