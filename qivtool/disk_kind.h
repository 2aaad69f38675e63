#pragma once
// What a name given where a drive or an image may stand (compare's either side) is: a block device
// is a drive, as files and get take it; a regular file is a QIV image when what it holds says so
// (IsQivImageFile), else a raw disk image read as a drive.
enum class DiskKind {
    Image,
    Drive,
    Unusable, // it cannot be opened; the reason is on standard error
};

DiskKind KindOfDisk(const char* name);
