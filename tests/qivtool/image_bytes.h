#pragma once
// Byte-level edits of an image held in memory, for making damaged images.
#include <cstdint>
#include <string>

namespace qivtest {

constexpr size_t ImageRecordBytes = 516;

inline size_t RecordOffset(int64_t record) {
    return static_cast<size_t>(record) * ImageRecordBytes;
}

inline void SetHeaderCount(std::string& image, int32_t count) {
    const uint32_t value = static_cast<uint32_t>(count);
    for (int i = 0; i < 4; ++i) {
        image[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// Flips the low bit of byte `at` of record `record`'s data.
inline void FlipDataByte(std::string& image, int64_t record, size_t at) {
    image[RecordOffset(record) + 4 + at] ^= 0x01;
}

// Record `record` as a rescue leaves a sector it could not read: FF FF FF FF, then 512 zeros.
inline void MakeNotRead(std::string& image, int64_t record) {
    image.replace(RecordOffset(record), ImageRecordBytes,
                  std::string(4, '\xFF') + std::string(512, '\0'));
}

inline std::string SectorOf(const std::string& raw, int64_t sector) {
    return raw.substr(static_cast<size_t>(sector) * 512, 512);
}

} // namespace qivtest
