// The screen's character set: each byte the program writes shows as its PC glyph, and none can
// reach the terminal as a control character.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

std::string Utf8Of(uint8_t code) {
    char out[4] = {};
    const size_t n = Cp437ToUtf8(code, out);
    return std::string(out, n);
}

TEST(Cp437, KnownGlyphs) {
    const struct {
        uint8_t Code;
        uint32_t Glyph;
        const char* Utf8;
    } cases[] = {
        {0x00, 0x0020, " "},
        {0x01, 0x263A, "\xe2\x98\xba"},
        {0x07, 0x2022, "\xe2\x80\xa2"},
        {0x1B, 0x2190, "\xe2\x86\x90"},
        {'A', 'A', "A"},
        {'~', '~', "~"},
        {0x7F, 0x2302, "\xe2\x8c\x82"},
        {0x80, 0x00C7, "\xc3\x87"},
        {0x82, 0x00E9, "\xc3\xa9"},
        {0x9B, 0x00A2, "\xc2\xa2"},
        {0xB0, 0x2591, "\xe2\x96\x91"},
        {0xC9, 0x2554, "\xe2\x95\x94"},
        {0xDB, 0x2588, "\xe2\x96\x88"},
        {0xE1, 0x00DF, "\xc3\x9f"},
        {0xFE, 0x25A0, "\xe2\x96\xa0"},
        {0xFF, 0x00A0, "\xc2\xa0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp437Glyph(c.Code), c.Glyph) << int(c.Code);
        EXPECT_EQ(Utf8Of(c.Code), c.Utf8) << int(c.Code);
    }
}

// Not one byte of any glyph is a C0 control, DEL, or a C1 control code point: nothing written can
// start an escape sequence.
TEST(Cp437, NoGlyphIsAControlCharacter) {
    for (unsigned code = 0; code <= 0xFF; ++code) {
        const uint32_t glyph = Cp437Glyph(static_cast<uint8_t>(code));
        EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << code;
        for (char byte : Utf8Of(static_cast<uint8_t>(code))) {
            const auto b = static_cast<unsigned char>(byte);
            EXPECT_FALSE(b < 0x20 || b == 0x7F) << code;
        }
    }
}

TEST(Cp437, EveryByteButZeroHasAGlyphOfItsOwn) {
    std::set<uint32_t> seen;
    for (unsigned code = 1; code <= 0xFF; ++code) {
        EXPECT_TRUE(seen.insert(Cp437Glyph(static_cast<uint8_t>(code))).second) << code;
    }
}

TEST(Cp437, TypedGlyphsGiveTheirBytesBack) {
    for (unsigned code = 0x20; code <= 0xFF; ++code) {
        if (code == 0x7F) {
            continue;
        }
        EXPECT_EQ(Cp437FromGlyph(Cp437Glyph(static_cast<uint8_t>(code))), code) << code;
    }
    EXPECT_EQ(Cp437FromGlyph(0x20AC), 0) << "the euro sign has no byte";
    EXPECT_EQ(Cp437FromGlyph(0x1F600), 0);
    EXPECT_EQ(Cp437FromGlyph(0x1B), 0) << "a control character is no glyph";
}

} // namespace
