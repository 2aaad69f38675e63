// The sector checksum: one table lookup a byte, or, where the processor has AVX2, 32 bytes a step.
#include "image/checksum.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Every step starts from state 0, so a step depends on the byte alone: one table lookup a byte.
constexpr std::array<uint16_t, 256> StepFromZero = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value) {
        table[value] = CrcStep(static_cast<uint8_t>(value), 0);
    }
    return table;
}();

int32_t ChecksumByTable(const uint8_t (&sector)[512]) {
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

#if defined(__x86_64__)

// A step from state 0 is linear in the bits of the byte (a CRC with no constants): the step of a
// byte is the XOR of the steps of its low nibble and of its high nibble alone. So four tables of
// 16 bytes (the low and the high byte of either nibble's step) give every step through byte
// shuffles, 32 bytes at once, and the low and the high bytes of the steps are summed apart.
struct NibbleTables {
    uint8_t LowNibbleLowByte[16];
    uint8_t LowNibbleHighByte[16];
    uint8_t HighNibbleLowByte[16];
    uint8_t HighNibbleHighByte[16];
};

constexpr NibbleTables Nibbles = [] {
    NibbleTables tables{};
    for (unsigned n = 0; n < 16; ++n) {
        tables.LowNibbleLowByte[n] = static_cast<uint8_t>(StepFromZero[n] & 0xFF);
        tables.LowNibbleHighByte[n] = static_cast<uint8_t>(StepFromZero[n] >> 8);
        tables.HighNibbleLowByte[n] = static_cast<uint8_t>(StepFromZero[n << 4] & 0xFF);
        tables.HighNibbleHighByte[n] = static_cast<uint8_t>(StepFromZero[n << 4] >> 8);
    }
    return tables;
}();

static_assert(
    [] {
        for (unsigned value = 0; value < 256; ++value) {
            if (StepFromZero[value] != (StepFromZero[value & 0x0F] ^ StepFromZero[value & 0xF0])) {
                return false;
            }
        }
        return true;
    }(),
    "the step from state 0 is the XOR of its nibbles' steps");

__attribute__((target("avx2"))) __m256i BothLanes(const uint8_t (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

__attribute__((target("avx2"))) int32_t ChecksumByShuffle(const uint8_t (&sector)[512]) {
    const __m256i lowLow = BothLanes(Nibbles.LowNibbleLowByte);
    const __m256i lowHigh = BothLanes(Nibbles.LowNibbleHighByte);
    const __m256i highLow = BothLanes(Nibbles.HighNibbleLowByte);
    const __m256i highHigh = BothLanes(Nibbles.HighNibbleHighByte);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i lowBytes = zero;  // sums of the steps' low bytes, four 64-bit lanes
    __m256i highBytes = zero; // and of their high bytes
    for (size_t at = 0; at < sizeof sector; at += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sector + at));
        const __m256i low = _mm256_and_si256(bytes, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        const __m256i stepLow =
            _mm256_xor_si256(_mm256_shuffle_epi8(lowLow, low), _mm256_shuffle_epi8(highLow, high));
        const __m256i stepHigh = _mm256_xor_si256(_mm256_shuffle_epi8(lowHigh, low),
                                                  _mm256_shuffle_epi8(highHigh, high));
        lowBytes = _mm256_add_epi64(lowBytes, _mm256_sad_epu8(stepLow, zero));
        highBytes = _mm256_add_epi64(highBytes, _mm256_sad_epu8(stepHigh, zero));
    }
    const __m256i sums = _mm256_add_epi64(lowBytes, _mm256_slli_epi64(highBytes, 8));
    const __m128i halves =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const uint64_t total = static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
                           static_cast<uint64_t>(_mm_extract_epi64(halves, 1));
    return static_cast<int32_t>(total);
}

#endif

} // namespace

bool ChecksumWayAvailable(ChecksumWay way) {
    switch (way) {
    case ChecksumWay::Table:
        return true;
    case ChecksumWay::Shuffle:
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

int32_t SectorChecksumBy(ChecksumWay way, const uint8_t (&sector)[512]) {
#if defined(__x86_64__)
    if (way == ChecksumWay::Shuffle && __builtin_cpu_supports("avx2")) {
        return ChecksumByShuffle(sector);
    }
#endif
    (void)way;
    return ChecksumByTable(sector);
}

int32_t SectorChecksum(const uint8_t (&sector)[512]) {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) {
        return ChecksumByShuffle(sector);
    }
#endif
    return ChecksumByTable(sector);
}
