// What the terminal and the log are sent for the console's text: glyphs, colours, own text with
// what could form a control or escape sequence escaped, the cursor's column, and the lines a log
// and a farewell are made of.
#include "platform/text_rendering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Rendered {
    std::string Bytes;
    int Column = 0;
    std::vector<size_t> Chunks; // bytes of text each chunk took
};

// The whole text, a chunk at a time, as the terminal's writer renders it.
Rendered Render(const std::string& text, TextKind kind, uint8_t attribute = NormalAttribute,
                int columns = 80, int column = 0) {
    Rendered r;
    r.Column = column;
    static char out[RenderedChunkCapacity];
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t done = 0;
    do {
        const RenderedChunk chunk =
            RenderChunk(bytes + done, text.size() - done, kind, attribute, columns, r.Column, out);
        EXPECT_LE(chunk.Length, RenderedChunkCapacity);
        r.Bytes.append(out, chunk.Length);
        r.Chunks.push_back(chunk.Taken);
        done += chunk.Taken;
    } while (done < text.size());
    EXPECT_EQ(done, text.size());
    return r;
}

struct TextCase {
    const char* Label;
    std::string In;
    std::string Out;
};

// The screen's bytes: each its glyph, so not one control byte reaches the terminal but those that
// move the cursor as the screen's did.
TEST(TextRendering, TheScreensBytesAsGlyphs) {
    const TextCase cases[] = {
        {"Ascii", "Percent Finished:  100", "Percent Finished:  100"},
        {"CursorMoves", "\x07\x08\n\r", "\x07\x08\n\r"},
        {"EscapeIsAnArrow", "\x1b[2J", "\xe2\x86\x90[2J"},
        {"NulIsABlank", std::string("a\0b", 3), "a b"},
        {"Tab", "\t", "\xe2\x97\x8b"},
        {"Delete", "\x7f", "\xe2\x8c\x82"},
        {"ByteOfAC1Control", "\x9b", "\xc2\xa2"},
        {"BoxDrawing", "\xc9\xcd\xbb", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},
        {"Utf8BytesAreGlyphsEach", "\xc3\xb6", "\xe2\x94\x9c\xe2\x95\xa2"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(Render(c.In, TextKind::Glyphs).Bytes, c.Out) << c.Label;
    }
}

// The system's own text (a path, the system's words): UTF-8 as given, so that it can be copied;
// every byte that is a control, starts a C1 control or is no part of a whole, shortest, valid
// character is \xNN, so that no name can form an escape sequence.
TEST(TextRendering, OwnTextAsItIsWithControlsEscaped) {
    const TextCase cases[] = {
        {"Ascii", "/dev/fd0: No such device", "/dev/fd0: No such device"},
        {"BackslashStays", "a\\x41", "a\\x41"},
        {"Escape", "a\x1b[2Jb", "a\\x1B[2Jb"},
        {"LineEnds", "a\r\nb", "a\\x0D\\x0Ab"},
        {"Bell", "\x07", "\\x07"},
        {"Delete", "\x7f", "\\x7F"},
        {"TwoBytes", "n\xc3\xb6", "n\xc3\xb6"},
        {"NoBreakSpaceIsNoControl", "\xc2\xa0", "\xc2\xa0"},
        {"C1Csi",
         "\xc2\x9b"
         "2J",
         "\\xC2\\x9B2J"},
        {"LastC1", "\xc2\x9f", "\\xC2\\x9F"},
        {"OverlongTwoBytes", "\xc0\xaf", "\\xC0\\xAF"},
        {"OverlongThreeBytes", "\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
        {"ThreeBytes", "\xe2\x82\xac", "\xe2\x82\xac"},
        {"Surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"LastBeforeSurrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
        {"FourBytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"OverlongFourBytes", "\xf0\x8f\xbf\xbf", "\\xF0\\x8F\\xBF\\xBF"},
        {"LastCodePoint", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"BeyondTheLastCodePoint", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"NoLeadByte", "\xf5\xff", "\\xF5\\xFF"},
        {"LoneContinuation", "\x80", "\\x80"},
        {"CutAtTheEnd", "a\xe2\x82", "a\\xE2\\x82"},
        {"CutByAnAsciiByte",
         "\xe2"
         "b\xc3",
         "\\xE2b\\xC3"},
        {"CutByAnotherLead", "\xc3\xc3\xb6", "\\xC3\xc3\xb6"},
        // Characters that print nothing but reorder or hide the line around them.
        {"RightToLeftOverride",
         "a\xe2\x80\xae"
         "b",
         "a\\xE2\\x80\\xAEb"},
        {"ByteOrderMark",
         "\xef\xbb\xbf"
         "a",
         "\\xEF\\xBB\\xBFa"},
        {"ZeroWidthSpace", "\xe2\x80\x8b", "\\xE2\\x80\\x8B"},
        {"ArabicLetterMark", "\xd8\x9c", "\\xD8\\x9C"},
        {"HairSpaceIsSeen", "\xe2\x80\x8a", "\xe2\x80\x8a"},
        {"PerMilleIsSeen", "\xe2\x80\xb0", "\xe2\x80\xb0"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(Render(c.In, TextKind::Own).Bytes, c.Out) << c.Label;
    }
}

struct ColourCase {
    uint8_t Attribute;
    const char* Setting; // what comes before the text
};

// An attribute other than the screen's normal one is an SGR setting before the text and a reset
// after it: DOS's blue bit is ANSI's red, a bright foreground the 90s, blink 5.
TEST(TextRendering, ColoursAroundTheText) {
    const ColourCase cases[] = {
        {0x00, "\x1b[0;30;40m"}, {0x01, "\x1b[0;34;40m"},   {0x04, "\x1b[0;31;40m"},
        {0x06, "\x1b[0;33;40m"}, {0x08, "\x1b[0;90;40m"},   {0x0F, "\x1b[0;97;40m"},
        {0x17, "\x1b[0;37;44m"}, {0x1F, "\x1b[0;97;44m"},   {0x4E, "\x1b[0;93;41m"},
        {0x70, "\x1b[0;30;47m"}, {0x87, "\x1b[0;37;40;5m"}, {0xFF, "\x1b[0;97;47;5m"},
    };
    for (const ColourCase& c : cases) {
        for (const TextKind kind : {TextKind::Glyphs, TextKind::Own}) {
            EXPECT_EQ(Render("A\x1b", kind, c.Attribute).Bytes,
                      std::string(c.Setting) + "A" +
                          (kind == TextKind::Own ? "\\x1B" : "\xe2\x86\x90") + "\x1b[0m")
                << int(c.Attribute);
        }
    }
    EXPECT_EQ(Render("A\x1b", TextKind::Glyphs, NormalAttribute).Bytes, "A\xe2\x86\x90")
        << "the normal attribute is the terminal's own colours";
}

// A long text goes out in chunks, each in its colours, so that no chunk outgrows its buffer and
// the colours hold wherever the terminal's write is cut; a character of own text is never split.
TEST(TextRendering, ALongTextInChunksOfWholeCharacters) {
    const std::string glyphs(ChunkBytes + 10, '\xdb');
    const Rendered coloured = Render(glyphs, TextKind::Glyphs, 0x1F);
    ASSERT_EQ(coloured.Chunks, (std::vector<size_t>{ChunkBytes, 10}));
    std::string full;
    for (int i = 0; i < 2; ++i) {
        std::string blocks;
        for (size_t n = 0; n < coloured.Chunks[i]; ++n) {
            blocks += "\xe2\x96\x88";
        }
        full += "\x1b[0;97;44m" + blocks + "\x1b[0m";
    }
    EXPECT_EQ(coloured.Bytes, full);

    // A four-byte character that begins at the chunk's last byte is taken whole.
    const std::string own = std::string(ChunkBytes - 1, 'a') + "\xf0\x9f\x98\x80" + "b";
    const Rendered cut = Render(own, TextKind::Own);
    EXPECT_EQ(cut.Chunks, (std::vector<size_t>{ChunkBytes + 3, 1}));
    EXPECT_EQ(cut.Bytes, own);

    // The most a chunk can take, every byte escaped and coloured, fits its buffer.
    const Rendered worst = Render(std::string(3 * ChunkBytes, '\x1b'), TextKind::Own, 0xFF);
    EXPECT_EQ(worst.Bytes.size(), 3 * (ChunkBytes * 4 + 12 + 4));
}

struct ColumnCase {
    const char* Label;
    TextKind Kind;
    int Start;
    std::string In;
    int End;
};

// The column the cursor ends in, on a screen of 10 columns: what a way out needs to know whether
// to end the line.
TEST(TextRendering, TheCursorsColumn) {
    const ColumnCase cases[] = {
        {"Glyphs", TextKind::Glyphs, 0, "abc", 3},
        {"WrapAfterTheLastColumn", TextKind::Glyphs, 8, "abc", 1},
        {"FillsTheLine", TextKind::Glyphs, 0, "0123456789", 0},
        {"BackspacesStopAtTheFirstColumn", TextKind::Glyphs, 2, "\b\b\b\b", 0},
        {"BackspaceAfterAWrap", TextKind::Glyphs, 9, "x\b", 0},
        {"CarriageReturn", TextKind::Glyphs, 5, "ab\r", 0},
        {"LineFeed", TextKind::Glyphs, 5, "\nab", 2},
        {"BellStays", TextKind::Glyphs, 4, "\x07", 4},
        {"EscapeIsAGlyph", TextKind::Glyphs, 0, "\x1b\x01", 2},
        {"OwnUtf8IsOneCell", TextKind::Own, 0, "n\xc3\xb6\xe2\x82\xac", 3},
        {"OwnEscapeIsFourCells", TextKind::Own, 0, "a\rb", 6},
        {"OwnWraps", TextKind::Own, 7, "\x1b", 1},
        {"OwnUnseenIsTwelveCells", TextKind::Own, 0, "\xe2\x80\xae", 2},
    };
    for (const ColumnCase& c : cases) {
        EXPECT_EQ(Render(c.In, c.Kind, NormalAttribute, 10, c.Start).Column, c.End) << c.Label;
    }
}

// A farewell line: whole characters only, as many as its room holds, and no line end inside it.
TEST(TextRendering, OwnTextAsALineOfItsOwn) {
    const struct {
        std::string In;
        size_t Capacity;
        std::string Out;
    } cases[] = {
        {"img.QIV: No space left on device", 64, "img.QIV: No space left on device"},
        {"a\nb", 64, "a\\x0Ab"},
        {"ab\x1b", 6, "ab\\x1B"},
        // Room for a whole escape or character is kept: never half of one.
        {"ab\x1b", 5, "ab"},
        {"abcdefgh", 7, "abcd"},
        {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 7, "\xf0\x9f\x98\x80"},
        {"", 8, ""},
    };
    for (const auto& c : cases) {
        std::string out(c.Capacity + 8, '#');
        const size_t n = RenderOwnText(reinterpret_cast<const uint8_t*>(c.In.data()), c.In.size(),
                                       out.data(), c.Capacity);
        EXPECT_EQ(out.substr(0, n), c.Out) << c.In;
        EXPECT_EQ(out.substr(c.Capacity), std::string(8, '#')) << "nothing past its room";
    }
}

// A log's line: its cells as the screen shows them at the line's end, blanks at the end dropped;
// a character of own text is whole only within the cells of own text.
TEST(TextRendering, ALogsLine) {
    const struct {
        const char* Label;
        std::string Cells;
        std::string Own; // 'o' marks a cell of own text
        std::string Out;
    } cases[] = {
        {"Glyphs", "Total\x1b", "......", "Total\xe2\x86\x90\n"},
        {"BlanksAtTheEndDropped", std::string("ab \0 ", 5), ".....", "ab\n"},
        {"BlanksInsideKept", "a  b", "....", "a  b\n"},
        {"Empty", "", "", "\n"},
        {"OwnUtf8", "n\xc3\xb6: x", "ooo...", "n\xc3\xb6: x\n"},
        {"OwnControl", "a\rb", "ooo", "a\\x0Db\n"},
        {"OwnCharacterCutByAGlyphCell", "\xc3\xb6", "o.", "\\xC3\xe2\x95\xa2\n"},
        {"GlyphCellsAreNeverOwnText", "\xc3\xb6", "..", "\xe2\x94\x9c\xe2\x95\xa2\n"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.Cells.size(), c.Own.size()) << c.Label;
        bool own[16] = {};
        for (size_t i = 0; i < c.Own.size(); ++i) {
            own[i] = c.Own[i] == 'o';
        }
        std::string out(c.Cells.size() * ShownMostPerByte + 1, '#');
        const size_t n = RenderLogLine(reinterpret_cast<const uint8_t*>(c.Cells.data()), own,
                                       c.Cells.size(), out.data());
        EXPECT_EQ(out.substr(0, n), c.Out) << c.Label;
    }
}

} // namespace
