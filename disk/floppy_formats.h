#pragma once
// The PC floppy formats, one row each: the tracks a copy reads such a disk by, the FAT file system
// that DOS's FORMAT laid out on it (which a disk whose boot sector is lost most likely still has),
// and the floppy driver's parameters that read it in each kind of drive that can. What any part of
// the system knows of a format is a field of its row.
#include "disk/boot.h"
#include "platform/floppy_parameters.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The file system of a freshly formatted floppy: one reserved sector (the boot sector) and two
// FAT copies on every format, then the root folder. All zero for a format DOS's FORMAT never made
// (the distribution formats and those of 80-something tracks): no layout is guessed for those.
struct FloppyFatLayout {
    unsigned SectorsPerCluster;
    unsigned RootEntries;
    unsigned SectorsPerFat;
    uint8_t Media; // the media descriptor, which every FAT copy starts with too
};
constexpr unsigned FloppyReservedSectors = 1;
constexpr unsigned FloppyFatCopies = 2;

// One entry of the floppy driver's own table of formats: its parameters, the index the driver
// knows it by (the "type" of a device node's minor number, type * 4 + drive), and its name, whose
// first letter says which drives it is for: d a 360K drive, h a 1.2M drive, D any 3.5" drive, H
// a 3.5" high-density one, E a 2.88M one.
struct FloppyDriverEntry {
    unsigned Type = 0;                // 0: no entry
    const char* DriverName = nullptr; // "H1680"
    const char* NodeName = nullptr;   // the device node of drive 0 that reads by it: "fd0u1680"
    FloppyParameters Parameters;
};
// The most driver entries one format is read by (a 360K disk: one in a 360K drive, one in a 1.2M).
constexpr unsigned FloppyEntriesPerFormat = 2;

struct FloppyFormat {
    const char* Name;     // "360K", "1.44M", ...
    int32_t TotalSectors; // no two formats share a count
    unsigned SectorsPerTrack;
    unsigned Heads;
    FloppyFatLayout Fat;
    FloppyDriverEntry Driver[FloppyEntriesPerFormat]; // Type 0 past the last
};

inline bool HasFatLayout(const FloppyFormat& format) {
    return format.Fat.SectorsPerCluster != 0;
}
// The cylinders of a disk of the format.
inline unsigned TracksOf(const FloppyFormat& format) {
    return static_cast<unsigned>(format.TotalSectors) / (format.SectorsPerTrack * format.Heads);
}

// Every format, in the order they are listed to users; `count` is set to how many.
const FloppyFormat* FloppyFormats(unsigned& count);
// The format whose disks hold `sectors` sectors, or nullptr.
const FloppyFormat* FloppyFormatOfCount(int64_t sectors);
// The format the boot sector's count, sectors per track and heads describe, or nullptr.
const FloppyFormat* FloppyFormatOf(const BootSectorFields& fields);
// The format a user names: its own name ("1.68M", "1680K", "dmf" too, in any case) or the name of
// one of its driver entries ("H1680"), or nullptr.
const FloppyFormat* FloppyFormatNamed(std::string_view name);
// The format the driver's parameters read, or nullptr: the same count, track and heads.
const FloppyFormat* FloppyFormatOfParameters(const FloppyParameters& parameters);

// Whether a drive of `kind` reads disks by `entry`, as the entry's name says.
bool DriveKindTakes(FloppyDriveKind kind, const FloppyDriverEntry& entry);
// The entry of `format` that a drive of `kind` reads it by, or nullptr when no such drive can.
const FloppyDriverEntry* DriverEntryFor(const FloppyFormat& format, FloppyDriveKind kind);
// "3.5\" 1.44M", ... for a kind of drive.
const char* FloppyDriveKindName(FloppyDriveKind kind);

// FloppyFormatOf's name, or nullptr.
inline const char* FloppyFormatNameOf(const BootSectorFields& fields) {
    const FloppyFormat* format = FloppyFormatOf(fields);
    return format != nullptr ? format->Name : nullptr;
}
