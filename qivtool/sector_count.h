#pragma once
// The sector count a boot sector gives, bytes 19-20 taken as unsigned: 1 to 65535 sectors, and 0
// for a disk that gives its count only in the 32-bit field (bytes 32-35) or none at all.
#include "disk/boot.h"

#include <cstdint>

inline int32_t BootSectorCount(const BootSectorFields& boot) {
    return static_cast<uint16_t>(boot.TotalSectors);
}

// The 32-bit count of bytes 32-35, which FAT disks larger than 65535 sectors use instead.
inline uint32_t LargeSectorCount(const uint8_t (&sector)[512]) {
    return static_cast<uint32_t>(sector[32]) | static_cast<uint32_t>(sector[33]) << 8 |
           static_cast<uint32_t>(sector[34]) << 16 | static_cast<uint32_t>(sector[35]) << 24;
}
