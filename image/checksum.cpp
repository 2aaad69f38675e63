// The sector checksum, one table lookup a byte.
#include "image/checksum.h"

#include <array>
#include <cstddef>
#include <cstring>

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

int32_t SectorChecksum(const uint8_t (&sector)[512]) {
    // Four sums, eight bytes a load: the lookups do not wait on one another. The order of the
    // additions does not matter, and 512 step values cannot overflow 32 bits.
    uint32_t sums[4] = {0, 0, 0, 0};
    for (size_t at = 0; at < sizeof sector; at += 8) {
        uint64_t word;
        memcpy(&word, sector + at, sizeof word);
        for (unsigned byte = 0; byte < 8; ++byte) {
            sums[byte % 4] += StepFromZero[(word >> (8 * byte)) & 0xFF];
        }
    }
    return static_cast<int32_t>(sums[0] + sums[1] + sums[2] + sums[3]);
}
