#pragma once
// The checksum that guards every sector of an image file: the sum of a reflected CRC-16-CCITT byte
// step (polynomial 0x8408, four bits at a time) applied to each of the 512 bytes from a zero state.
// Stored image files hold exactly these values, so they must never change.
#include <cstdint>

constexpr uint16_t CrcNibbleTable[16] = {0x0000, 0x1081, 0x2102, 0x3183, 0x4204, 0x5285,
                                         0x6306, 0x7387, 0x8408, 0x9489, 0xA50A, 0xB58B,
                                         0xC60C, 0xD68D, 0xE70E, 0xF78F};

// One byte step: `value` bit-reversed, then its low and its high nibble through the table.
constexpr uint16_t CrcStep(uint8_t value, uint16_t state) {
    uint8_t reversed = 0;
    uint8_t inMask = 0x01;
    uint8_t outMask = 0x80;
    for (int pass = 0; pass < 8; ++pass) {
        if (value & inMask) {
            reversed = static_cast<uint8_t>(reversed | outMask);
        }
        inMask = static_cast<uint8_t>(inMask << 1);
        outMask = static_cast<uint8_t>(outMask >> 1);
    }
    unsigned index = (reversed ^ state) & 0x0F;
    state = static_cast<uint16_t>(((state >> 4) & 0x0FFF) ^ CrcNibbleTable[index]);
    index = ((reversed >> 4) ^ state) & 0x0F;
    state = static_cast<uint16_t>(((state >> 4) & 0x0FFF) ^ CrcNibbleTable[index]);
    return state;
}

// The checksum of the 512 bytes of `sector`: every byte's step starts from state 0, so it is the
// sum of 512 separate step values, between 0 and 512 * 0xFFCF, never negative.
int32_t SectorChecksum(const uint8_t (&sector)[512]);

// The ways to the same value, for the tests that hold each against the definition: one table
// lookup a byte, or byte shuffles 32 bytes at a time (x86-64 processors with AVX2).
// SectorChecksum takes the fastest the processor has.
enum class ChecksumWay { Table, Shuffle };
bool ChecksumWayAvailable(ChecksumWay way);
// The checksum the way asked for; by table where that way is not available.
int32_t SectorChecksumBy(ChecksumWay way, const uint8_t (&sector)[512]);
