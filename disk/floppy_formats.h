#pragma once
// The standard PC floppy formats, one row each: the tracks a copy reads such a disk by, and the
// FAT file system that DOS's FORMAT laid out on it, which a disk whose boot sector is lost most
// likely still has. What any part of the system knows of a format is a field of its row.
#include "disk/boot.h"

#include <cstddef>
#include <cstdint>

// The file system of a freshly formatted floppy: one reserved sector (the boot sector) and two
// FAT copies on every format, then the root folder.
struct FloppyFatLayout {
    unsigned SectorsPerCluster;
    unsigned RootEntries;
    unsigned SectorsPerFat;
    uint8_t Media; // the media descriptor, which every FAT copy starts with too
};
constexpr unsigned FloppyReservedSectors = 1;
constexpr unsigned FloppyFatCopies = 2;

struct FloppyFormat {
    const char* Name;     // "360K", "1.44M", ...
    int32_t TotalSectors; // no two formats share a count
    unsigned SectorsPerTrack;
    unsigned Heads;
    FloppyFatLayout Fat;
};

// The format whose disks hold `sectors` sectors, or nullptr.
const FloppyFormat* FloppyFormatOfCount(int64_t sectors);
// The format the boot sector's count, sectors per track and heads describe, or nullptr.
const FloppyFormat* FloppyFormatOf(const BootSectorFields& fields);

// The format of that name ("1.44M", as Name spells it, case aside), or nullptr.
const FloppyFormat* FloppyFormatNamed(const char* name);
// The table's row `index`, from 0; nullptr past its end.
const FloppyFormat* FloppyFormatAt(size_t index);

// FloppyFormatOf's name, or nullptr.
inline const char* FloppyFormatNameOf(const BootSectorFields& fields) {
    const FloppyFormat* format = FloppyFormatOf(fields);
    return format != nullptr ? format->Name : nullptr;
}
