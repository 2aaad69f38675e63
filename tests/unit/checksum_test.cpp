// The sector checksum: stored image files hold exactly these values, so they are pinned here
// against the published ones, and each fast form (the one the program takes, and every way it may
// take on another processor) against the bitwise CRC.
#include "image/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The bitwise reflected CRC-16-CCITT (0x8408) applied to the bit-reversed byte: an independent
// way to the same step value.
uint16_t BitwiseStep(uint8_t value, uint16_t state) {
    // Bit 0 goes to bit 7, bit 1 to bit 6 and so on: 0x01 becomes 0x80, 0x1E becomes 0x78.
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (value & (1u << bit)) {
            reversed = static_cast<uint8_t>(reversed | (0x80u >> bit));
        }
    }
    state = static_cast<uint16_t>(state ^ reversed);
    // One pass for each bit of the byte, lowest first. For value 0x01 from state 0 the state
    // starts as 0x80, shifts down to 0x0001 in seven passes, and the eighth gives 0x8408, as the
    // table below expects.
    for (int pass = 0; pass < 8; ++pass) {
        state = (state & 1u) ? static_cast<uint16_t>((state >> 1) ^ 0x8408u)
                             : static_cast<uint16_t>(state >> 1);
    }
    return state;
}

constexpr int SectorSize = 512;

// The sector tests run for the checksum the program takes and for each way to it by name.
struct Way {
    const char* Name;
    bool ByName;
    ChecksumWay Named;
};
const Way Ways[] = {
    {"Program", false, ChecksumWay::Table},
    {"Table", true, ChecksumWay::Table},
    {"Shuffle", true, ChecksumWay::Shuffle},
};

class SectorChecksum : public ::testing::TestWithParam<Way> {
  protected:
    void SetUp() override {
        if (GetParam().ByName && !ChecksumWayAvailable(GetParam().Named)) {
            GTEST_SKIP() << "this processor has no " << GetParam().Name << " way";
        }
    }
    int32_t ChecksumOfBuffer(const uint8_t (&bytes)[SectorSize]) const {
        return GetParam().ByName ? SectorChecksumBy(GetParam().Named, bytes)
                                 : ::SectorChecksum(bytes);
    }
};
INSTANTIATE_TEST_SUITE_P(Ways, SectorChecksum, ::testing::ValuesIn(Ways),
                         [](const ::testing::TestParamInfo<Way>& param) {
                             return std::string(param.param.Name);
                         });

TEST(CrcStep, PublishedValues) {
    struct Case {
        uint8_t Value;
        uint16_t State;
        uint16_t Expected;
    };
    // All but the last start from state 0, as the sector checksum does; the last one shows that a
    // state already there enters the result.
    const Case cases[] = {
        {0x00, 0x0000, 0x0000}, {0x01, 0x0000, 0x8408}, {0x80, 0x0000, 0x1189},
        {0x30, 0x0000, 0xCA6C}, {0xFF, 0x0000, 0x0F78}, {0x1E, 0x0000, 0xFFCF},
        {0x41, 0x1234, 0xD0AF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CrcStep(c.Value, c.State), c.Expected)
            << std::hex << "value 0x" << int(c.Value) << " state 0x" << c.State;
    }
}

// This step bounds the checksum: 512 * 0xFFCF = 512 * 65487 = 33529344, which fits an int32_t with
// room to spare.
TEST(CrcStep, FromZeroTheLargestStepIsThatOf0x1E) {
    uint16_t largest = 0;
    int largestValue = -1;
    for (int value = 0; value < 256; ++value) {
        const uint16_t step = CrcStep(static_cast<uint8_t>(value), 0);
        if (step > largest) {
            largest = step;
            largestValue = value;
        }
    }
    EXPECT_EQ(largest, 0xFFCF);
    EXPECT_EQ(largestValue, 0x1E);
}

TEST(CrcStep, NibbleTableIsMultiplesOf0x1081) {
    for (int n = 0; n < 16; ++n) {
        // The largest entry is 15 * 0x1081 = 0xF78F, so the products stay within 16 bits.
        EXPECT_EQ(CrcNibbleTable[n], n * 0x1081) << "entry " << n;
    }
}

TEST(CrcStep, EqualsTheBitwiseReflectedCrcForEveryByteAndManyStates) {
    int mismatches = 0;
    // Goes one by one from 0 to 512, then in steps of 97 up to the first state above 0xFE00, which
    // is 65114, and from there one by one to 0xFFFF. The counter is 32 bits wide because a 16-bit
    // one would wrap and never end the loop.
    for (uint32_t state = 0; state <= 0xFFFF; state += (state < 512 || state > 0xFE00) ? 1 : 97) {
        for (int value = 0; value < 256; ++value) {
            const uint16_t expected =
                BitwiseStep(static_cast<uint8_t>(value), static_cast<uint16_t>(state));
            // The count goes up only where the values differ, since && evaluates its right side
            // only then. All mismatches are counted but just the first five are printed.
            if (CrcStep(static_cast<uint8_t>(value), static_cast<uint16_t>(state)) != expected &&
                ++mismatches <= 5) {
                ADD_FAILURE() << std::hex << "value 0x" << value << " state 0x" << state;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(SectorChecksum, PublishedValues) {
    struct Case {
        const char* Name;
        void (*Fill)(uint8_t (&)[SectorSize]);
        int32_t Expected;
    };
    const Case cases[] = {
        {"512 zeros", [](uint8_t(&b)[SectorSize]) { memset(b, 0x00, SectorSize); }, 0},
        {"512 x 0x30", [](uint8_t(&b)[SectorSize]) { memset(b, 0x30, SectorSize); }, 26531840},
        {"512 x 0xFF", [](uint8_t(&b)[SectorSize]) { memset(b, 0xFF, SectorSize); }, 2027520},
        {"512 x 0x1E, the largest", [](uint8_t(&b)[SectorSize]) { memset(b, 0x1E, SectorSize); },
         33529344},
        {"0..255 twice, ascending",
         [](uint8_t(&b)[SectorSize]) {
             for (int i = 0; i < SectorSize; ++i) {
                 b[i] = static_cast<uint8_t>(i % 256);
             }
         },
         16776960},
        {"0..255 twice, descending",
         [](uint8_t(&b)[SectorSize]) {
             for (int i = 0; i < SectorSize; ++i) {
                 b[i] = static_cast<uint8_t>(255 - i % 256);
             }
         },
         16776960},
    };
    for (const Case& c : cases) {
        uint8_t bytes[SectorSize];
        c.Fill(bytes);
        EXPECT_EQ(ChecksumOfBuffer(bytes), c.Expected) << c.Name;
    }
}

TEST_P(SectorChecksum, OneByte0x01AmongZerosGives33800WhereverItStands) {
    for (int at = 0; at < SectorSize; ++at) {
        uint8_t bytes[SectorSize] = {};
        bytes[at] = 0x01;
        ASSERT_EQ(ChecksumOfBuffer(bytes), 33800) << "0x01 at " << at;
    }
}

// Each byte's step starts from state 0: a sector of one repeated byte is 512 of that step, for
// every byte value (the program's per-byte table against the step itself).
TEST_P(SectorChecksum, RepeatedByteIs512TimesItsStepForEveryValue) {
    for (int value = 0; value < 256; ++value) {
        uint8_t bytes[SectorSize];
        memset(bytes, value, SectorSize);
        EXPECT_EQ(ChecksumOfBuffer(bytes), 512 * CrcStep(static_cast<uint8_t>(value), 0))
            << "byte 0x" << std::hex << value;
    }
}

TEST_P(SectorChecksum, IsTheSumOfIndependentStepsNotARunningCrc) {
    uint8_t bytes[SectorSize];
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    int64_t sum = 0;
    for (uint8_t b : bytes) {
        sum += BitwiseStep(b, 0);
    }
    EXPECT_EQ(ChecksumOfBuffer(bytes), sum);

    // The same bytes in any other order: the same checksum.
    uint8_t shuffled[SectorSize];
    memcpy(shuffled, bytes, SectorSize);
    std::reverse(std::begin(shuffled), std::end(shuffled));
    EXPECT_EQ(ChecksumOfBuffer(shuffled), sum);
    std::rotate(std::begin(shuffled), std::begin(shuffled) + 77, std::end(shuffled));
    std::swap(shuffled[3], shuffled[400]);
    EXPECT_EQ(ChecksumOfBuffer(shuffled), sum);
}

// Sectors of random bytes, and of bytes that fill every lane with the largest step, against the
// sum of bitwise steps: a lane or a table entry out of place shows in some of them.
TEST_P(SectorChecksum, EqualsTheSumOfBitwiseStepsForRandomSectors) {
    uint32_t seed = 99;
    for (int round = 0; round < 2000; ++round) {
        uint8_t bytes[SectorSize];
        for (int i = 0; i < SectorSize; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Some rounds only a few byte values, so that sums of one step pile up in a lane.
            const uint8_t value = static_cast<uint8_t>(seed >> 16);
            bytes[i] = round % 4 == 0 ? static_cast<uint8_t>(value & 0x1E) : value;
        }
        int64_t sum = 0;
        for (uint8_t b : bytes) {
            sum += BitwiseStep(b, 0);
        }
        ASSERT_EQ(ChecksumOfBuffer(bytes), sum) << "round " << round;
    }
}

} // namespace
