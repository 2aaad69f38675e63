// The table of floppy formats, and the lookups in it.
#include "disk/floppy_formats.h"

#include <iterator>
#include <strings.h>

namespace {

// Named fields, so that a fact added to every row later stands beside the others by its name.
constexpr FloppyFormat Formats[] = {
    {.Name = "160K",
     .TotalSectors = 320,
     .SectorsPerTrack = 8,
     .Heads = 1,
     .Fat = {.SectorsPerCluster = 1, .RootEntries = 64, .SectorsPerFat = 1, .Media = 0xFE}},
    {.Name = "180K",
     .TotalSectors = 360,
     .SectorsPerTrack = 9,
     .Heads = 1,
     .Fat = {.SectorsPerCluster = 1, .RootEntries = 64, .SectorsPerFat = 2, .Media = 0xFC}},
    {.Name = "320K",
     .TotalSectors = 640,
     .SectorsPerTrack = 8,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 2, .RootEntries = 112, .SectorsPerFat = 1, .Media = 0xFF}},
    {.Name = "360K",
     .TotalSectors = 720,
     .SectorsPerTrack = 9,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 2, .RootEntries = 112, .SectorsPerFat = 2, .Media = 0xFD}},
    {.Name = "720K",
     .TotalSectors = 1440,
     .SectorsPerTrack = 9,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 2, .RootEntries = 112, .SectorsPerFat = 3, .Media = 0xF9}},
    {.Name = "1.2M",
     .TotalSectors = 2400,
     .SectorsPerTrack = 15,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 1, .RootEntries = 224, .SectorsPerFat = 7, .Media = 0xF9}},
    {.Name = "1.44M",
     .TotalSectors = 2880,
     .SectorsPerTrack = 18,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 1, .RootEntries = 224, .SectorsPerFat = 9, .Media = 0xF0}},
    {.Name = "2.88M",
     .TotalSectors = 5760,
     .SectorsPerTrack = 36,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 2, .RootEntries = 240, .SectorsPerFat = 9, .Media = 0xF0}},
};

} // namespace

const FloppyFormat* FloppyFormatNamed(const char* name) {
    for (const FloppyFormat& format : Formats) {
        if (name != nullptr && strcasecmp(name, format.Name) == 0) {
            return &format;
        }
    }
    return nullptr;
}

const FloppyFormat* FloppyFormatAt(size_t index) {
    return index < std::size(Formats) ? &Formats[index] : nullptr;
}

const FloppyFormat* FloppyFormatOfCount(int64_t sectors) {
    for (const FloppyFormat& format : Formats) {
        if (sectors == format.TotalSectors) {
            return &format;
        }
    }
    return nullptr;
}

const FloppyFormat* FloppyFormatOf(const BootSectorFields& fields) {
    const FloppyFormat* format = FloppyFormatOfCount(fields.TotalSectors);
    if (fields.BytesPerSector != SectorSize || format == nullptr ||
        fields.SectorsPerTrack != format->SectorsPerTrack || HeadsOf(fields) != format->Heads) {
        return nullptr;
    }
    return format;
}
