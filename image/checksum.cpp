#include "image/checksum.h"

#include "disk/sectors.h"

#include <array>

uint16_t CrcState = 0;

namespace {

// Every step starts from state 0, so a step depends on the byte alone: one table lookup a byte.
constexpr std::array<uint16_t, 256> StepFromZero = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        table[value] = CrcStep(static_cast<uint8_t>(value), 0);
    }
    return table;
}();

} // namespace

int32_t ChecksumOf(const uint8_t (&sector)[512]) {
    uint32_t sum = 0;
    for (uint8_t byte : sector) {
        sum += StepFromZero[byte];
    }
    return static_cast<int32_t>(sum);
}

int32_t SectorChecksum() {
    CrcState = 0;
    return ChecksumOf(SectorBuffer);
}
