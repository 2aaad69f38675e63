#pragma once
// The parameters of a disk, taken from bytes 3 to 27 of its boot sector (the OEM name and the BIOS
// parameter block of a FAT boot sector). Every two-byte value is little-endian.
#include <cstdint>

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

extern BootSectorFields BootParameters;

// Fills BootParameters from SectorBuffer. Tests nothing and cannot fail.
void ParseBootSector();

// The same parse from any 512-byte sector, for tools that hold a boot sector of their own.
BootSectorFields ParseBootFields(const uint8_t (&sector)[512]);

// Bytes 32-35: the sector count of a disk too large for bytes 19-20, which then hold 0.
uint32_t LargeSectorCount(const uint8_t (&sector)[512]);
