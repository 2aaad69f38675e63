// The console's number formats: four-digit record numbers, right-aligned integer fields and the
// rounded percentage of the progress line.
#include "front/fields.h"
#include "front/messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(PadNumber, AtLeastFourDigits) {
    const struct {
        uint16_t Number;
        const char* Text;
    } cases[] = {{0, "0000"},    {7, "0007"},    {9, "0009"},      {10, "0010"},    {42, "0042"},
                 {99, "0099"},   {100, "0100"},  {123, "0123"},    {999, "0999"},   {1000, "1000"},
                 {1234, "1234"}, {9999, "9999"}, {10000, "10000"}, {65535, "65535"}};
    for (const auto& c : cases) {
        EXPECT_EQ(PadNumber(c.Number).View(), c.Text) << c.Number;
    }
}

// What an integer field of `width` writes for `value`.
std::string IntegerField(int64_t value, int width) {
    const FieldText digits = IntegerDigits(value);
    return std::string(PaddingFor(digits.Length, width), ' ') + std::string(digits.View());
}

TEST(IntegerField, RightAlignedAndNeverCut) {
    const struct {
        int64_t Value;
        int Width;
        const char* Text;
    } cases[] = {
        {1234, 3, "1234"},
        {7, 5, "    7"},
        {-5, 0, "-5"},
        {0, 0, "0"},
        {0, 5, "    0"},
        {-5, 5, "   -5"},
        {12345, 5, "12345"},
        {-1234, 5, "-1234"},
        {-12345, 5, "-12345"},
        {32767, 0, "32767"},
        {-32768, 0, "-32768"},
        {19, 3, " 19"},
        {INT64_MIN, 0, "-9223372036854775808"},
        {INT64_MAX, 0, "9223372036854775807"},
        {1, -3, "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntegerField(c.Value, c.Width), c.Text) << c.Value << " in width " << c.Width;
    }
}

std::string PercentField(double value) {
    const FieldText digits = PercentDigits(value);
    return std::string(PaddingFor(digits.Length, PercentWidth), ' ') + std::string(digits.View());
}

// The percentage exactly as the conversions compute it.
double Percent(int count, int total) {
    return static_cast<double>(count) * 100.0 / static_cast<double>(total);
}

TEST(PercentField, NearestWholeNumberHalvesUp) {
    const struct {
        double Value;
        const char* Text;
    } cases[] = {
        {Percent(0, 720), "    0"},
        {Percent(1, 200), "    1"},
        {Percent(1, 3), "   33"},
        {Percent(359, 720), "   50"},
        {Percent(719, 720), "  100"},
        {Percent(199, 200), "  100"},
        {Percent(18, 720), "    3"},
        {Percent(360, 720), "   50"},
        {Percent(720, 720), "  100"},
        {0.4, "    0"},
        {0.5, "    1"},
        {49.5, "   50"},
        {99.5, "  100"},
        {99.965, "  100"},
        {100.0, "  100"},
        {2.4999999, "    2"},
        {0.49999999999999994, "    0"},
        {-7.0, "   -7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PercentField(c.Value), c.Text) << c.Value;
    }
}

// Every count of every total that the conversions can meet where rounding is close: the exact
// halves and the counts next to them. The field must equal the integer part of
// 100 * count / total + 1/2 in exact arithmetic.
TEST(PercentField, MatchesExactRoundingNearEveryHalf) {
    int checked = 0;
    int mismatches = 0;
    for (int64_t total = 1; total <= 32767; ++total) {
        for (int64_t k = 0; k < 100; ++k) {
            // 100 * count / total = k + 1/2  <=>  count = (2k + 1) * total / 200
            const int64_t near = (2 * k + 1) * total / 200;
            for (int64_t count = near - 1; count <= near + 1; ++count) {
                if (count < 0 || count > total) {
                    continue;
                }
                const int64_t expected = (200 * count + total) / (2 * total);
                const FieldText digits =
                    PercentDigits(Percent(static_cast<int>(count), static_cast<int>(total)));
                ++checked;
                if (digits.View() != std::to_string(expected) && ++mismatches <= 10) {
                    ADD_FAILURE() << count << " of " << total << " shows " << digits.View()
                                  << ", exact rounding gives " << expected;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(checked, 9000000);
}

} // namespace
