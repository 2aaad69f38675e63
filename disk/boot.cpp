// The boot sector's fields read from their bytes.
#include "disk/boot.h"

namespace {

// The low byte comes first: bytes 00 02 give 0 + 256 * 2 = 512. The sum is at most 65535, so the
// cast loses nothing; `at` may be 510 at most.
uint16_t Word(const uint8_t (&sector)[SectorSize], int at) {
    return static_cast<uint16_t>(sector[at] + 256 * sector[at + 1]);
}

} // namespace

BootSectorFields ParseBootSector(const uint8_t (&sector)[SectorSize]) {
    BootSectorFields fields = {};
    fields.OemName.Length = 8;
    for (int i = 3; i <= 10; ++i) {
        fields.OemName.Chars[i - 3] = static_cast<char>(sector[i]);
    }
    fields.BytesPerSector = Word(sector, 11);
    fields.SectorsPerCluster = sector[13];
    fields.ReservedSectors = Word(sector, 14);
    fields.FatCount = sector[16];
    fields.RootEntries = Word(sector, 17);
    fields.TotalSectors = Word(sector, 19);
    fields.MediaDescriptor = sector[21];
    fields.SectorsPerFat = Word(sector, 22);
    fields.SectorsPerTrack = Word(sector, 24);
    fields.HeadsLow = sector[26];
    fields.HeadsHigh = sector[27];
    return fields;
}

uint32_t LargeSectorCount(const uint8_t (&sector)[SectorSize]) {
    // The 65536u keeps the product unsigned: a high word of 0x8000 or more would overflow a signed
    // int.
    return Word(sector, 32) + 65536u * Word(sector, 34);
}

ExtendedBootFields ParseExtendedBoot(const uint8_t (&sector)[SectorSize]) {
    ExtendedBootFields fields;
    // Without the signature these bytes may hold anything, so none is taken and the defaults go
    // back: not Present, serial 0, label all zeros.
    if (sector[38] != 0x29) {
        return fields;
    }
    fields.Present = true;
    fields.Serial = Word(sector, 39) + 65536u * Word(sector, 41);
    for (int i = 0; i < 11; ++i) {
        fields.Label[i] = sector[43 + i];
    }
    return fields;
}

CountProblem SectorCountProblem(const BootSectorFields& fields,
                                const uint8_t (&sector)[SectorSize]) {
    // A count in the 16-bit field settles it: the 32-bit field is not looked at, even if it holds
    // another value.
    if (fields.TotalSectors != 0) {
        return CountProblem::None;
    }
    return LargeSectorCount(sector) != 0 ? CountProblem::OnlyInLargeField : CountProblem::NoCount;
}

uint32_t SystemAreaSectors(const BootSectorFields& fields) {
    // 0 can stand for "no layout" because a layout that passes here takes at least 3 sectors: one
    // reserved, one of a FAT, one of the root folder.
    if (fields.BytesPerSector != SectorSize || fields.ReservedSectors == 0 ||
        fields.FatCount == 0 || fields.SectorsPerFat == 0 || fields.RootEntries == 0) {
        return 0;
    }
    // A root entry takes 32 bytes, and a partly filled last sector counts whole. For a 1.44M
    // floppy, 224 entries make 14 sectors, and the result is 1 + 2 * 9 + 14 = 33.
    const uint32_t rootSectors = (fields.RootEntries * 32u + SectorSize - 1) / SectorSize;
    return fields.ReservedSectors + uint32_t{fields.FatCount} * fields.SectorsPerFat + rootSectors;
}
