#pragma once
// The parameters of a disk, taken from bytes 3 to 27 of its boot sector (the OEM name and the BIOS
// parameter block of a FAT boot sector). Every two-byte value is little-endian. Pure functions of
// the sector's bytes.
#include <cstdint>

constexpr int SectorSize = 512;

struct OemText {
    uint8_t Length = 0; // always 8 once parsed: the bytes as they stand, nothing trimmed
    char Chars[8] = {};
};

struct BootSectorFields {
    OemText OemName;           // bytes 3-10
    uint16_t BytesPerSector;   // 11-12: only 512 is copied
    uint8_t SectorsPerCluster; // 13
    uint16_t ReservedSectors;  // 14-15
    uint8_t FatCount;          // 16
    uint16_t RootEntries;      // 17-18
    uint16_t TotalSectors; // 19-20: the sector count N, 1 to 65535; 0 when only bytes 32-35 hold it
    uint8_t MediaDescriptor;  // 21
    uint16_t SectorsPerFat;   // 22-23
    uint16_t SectorsPerTrack; // 24-25
    uint8_t HeadsLow;         // 26
    uint8_t HeadsHigh;        // 27
};

// Tests nothing and cannot fail.
BootSectorFields ParseBootSector(const uint8_t (&sector)[SectorSize]);

// Bytes 32-35: the sector count of a disk too large for bytes 19-20, which then hold 0.
uint32_t LargeSectorCount(const uint8_t (&sector)[SectorSize]);

// The sector count the boot sector gives: bytes 19-20, or bytes 32-35 where those hold 0.
inline uint32_t BootSectorCount(const BootSectorFields& fields,
                                const uint8_t (&sector)[SectorSize]) {
    return fields.TotalSectors != 0 ? fields.TotalSectors : LargeSectorCount(sector);
}

// The extended boot record that DOS 4 and later write behind the parameter block of a FAT12 or
// FAT16 disk: present when byte 38 holds its signature 0x29.
struct ExtendedBootFields {
    bool Present = false;
    uint32_t Serial = 0;    // 39-42: the volume serial number
    uint8_t Label[11] = {}; // 43-53: the volume label, space-padded; zeros when not Present
};
ExtendedBootFields ParseExtendedBoot(const uint8_t (&sector)[SectorSize]);

// The number of heads, kept in two separate bytes of the boot sector.
inline unsigned HeadsOf(const BootSectorFields& fields) {
    return fields.HeadsLow + 256u * fields.HeadsHigh;
}

// Why a boot sector gives no count an image can hold: its count is the unsigned 16-bit value of
// bytes 19-20, and 0 there means none, or one that stands only in the 32-bit field.
enum class CountProblem : uint8_t { None, NoCount, OnlyInLargeField };
CountProblem SectorCountProblem(const BootSectorFields& fields,
                                const uint8_t (&sector)[SectorSize]);

// The sectors from the boot sector to the end of the root folder: the reserved sectors, every FAT
// copy and the root folder, where a FAT12 or FAT16 disk keeps what tells it from another disk of
// the same set. 0 when the fields give no such layout (another sector size, no reserved sector, no
// FAT, no root folder).
uint32_t SystemAreaSectors(const BootSectorFields& fields);
