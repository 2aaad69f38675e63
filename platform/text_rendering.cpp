// Text rendered into the bytes a terminal or a log is sent: pure (text_rendering.h).
#include "platform/text_rendering.h"

#include "platform/cp437.h"
#include "platform/unseen_characters.h"

#include <cstring>

namespace {

// DOS colour numbers (blue bit 0, green bit 1, red bit 2) as ANSI colour numbers (red bit 0).
constexpr char AnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

size_t PutColours(char* out, uint8_t attribute) {
    size_t n = 0;
    out[n++] = '\x1b';
    out[n++] = '[';
    out[n++] = '0';
    out[n++] = ';';
    const unsigned foreground = attribute & 0x0F;
    if (foreground & 0x08) {
        out[n++] = '9';
    } else {
        out[n++] = '3';
    }
    out[n++] = AnsiColour[foreground & 0x07];
    out[n++] = ';';
    out[n++] = '4';
    out[n++] = AnsiColour[(attribute >> 4) & 0x07];
    if (attribute & 0x80) {
        out[n++] = ';';
        out[n++] = '5';
    }
    out[n++] = 'm';
    return n;
}

size_t PutGlyph(uint8_t c, char* out) {
    if (c == 7 || c == 8 || c == 10 || c == 13) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    return Cp437ToUtf8(c, out);
}

// One character of own text, from bytes[0] on (`length` > 0 of them left): printable ASCII, or a
// whole UTF-8 character that is no control and no unseen character, stands as it is; any other
// byte is shown as \xNN, so that no name can form a control or escape sequence, nor reorder or
// hide what the line shows. Returns the bytes taken; `out` gets what is shown (`shown` bytes,
// `cells` columns).
size_t PutOwnCharacter(const uint8_t* bytes, size_t length, char* out, size_t& shown,
                       size_t& cells) {
    const uint8_t lead = bytes[0];
    cells = 1;
    if (lead >= 0x20 && lead < 0x7F) {
        out[0] = static_cast<char>(lead);
        shown = 1;
        return 1;
    }
    size_t more = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        // U+0080 to U+009F are controls: some terminals take U+009B as the start of a sequence.
        low = lead == 0xC2 ? 0xA0 : 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    bool whole = more > 0 && more < length;
    for (size_t i = 1; whole && i <= more; ++i) {
        whole = bytes[i] >= (i == 1 ? low : 0x80) && bytes[i] <= (i == 1 ? high : 0xBF);
    }
    if (whole) {
        uint32_t codePoint = lead & (0x3F >> more);
        for (size_t i = 1; i <= more; ++i) {
            codePoint = codePoint << 6 | (bytes[i] & 0x3F);
        }
        // Its bytes are then shown escaped one by one, as those of no character.
        whole = !IsUnseenCharacter(codePoint);
    }
    if (whole) {
        memcpy(out, bytes, more + 1);
        shown = more + 1;
        return more + 1;
    }
    static constexpr char Hex[] = "0123456789ABCDEF";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = Hex[lead >> 4];
    out[3] = Hex[lead & 0x0F];
    shown = 4;
    cells = 4;
    return 1;
}

} // namespace

RenderedChunk RenderChunk(const uint8_t* bytes, size_t length, TextKind kind, uint8_t attribute,
                          int columns, int& column, char* out) {
    const bool colour = attribute != NormalAttribute;
    size_t n = colour ? PutColours(out, attribute) : 0;
    const size_t end = length > ChunkBytes ? ChunkBytes : length;
    size_t done = 0;
    int at = column;
    if (kind == TextKind::Glyphs) {
        // The terminal itself moves the cursor for BEL, BS, LF and CR; a backspace stops at the
        // line's first column, and a glyph after the last column wraps.
        for (; done < end; ++done) {
            const uint8_t c = bytes[done];
            n += PutGlyph(c, out + n);
            if (c == 13 || c == 10) {
                at = 0;
            } else if (c == 8) {
                at = at > 0 ? at - 1 : 0;
            } else if (c != 7) {
                at = (at + 1) % columns;
            }
        }
    } else {
        while (done < end) {
            size_t shown = 0;
            size_t cells = 0;
            done += PutOwnCharacter(bytes + done, length - done, out + n, shown, cells);
            n += shown;
            at = static_cast<int>((static_cast<size_t>(at) + cells) % static_cast<size_t>(columns));
        }
    }
    if (colour) {
        memcpy(out + n, ColourReset, sizeof ColourReset - 1);
        n += sizeof ColourReset - 1;
    }
    column = at;
    return {done, n};
}

size_t RenderOwnText(const uint8_t* text, size_t length, char* out, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0; i < length && n + ShownMostPerByte <= capacity;) {
        size_t shown = 0;
        size_t cells = 0;
        i += PutOwnCharacter(text + i, length - i, out + n, shown, cells);
        n += shown;
    }
    return n;
}

size_t RenderLogLine(const uint8_t* cells, const bool* own, size_t length, char* out) {
    size_t end = length;
    while (end > 0 && (cells[end - 1] == ' ' || cells[end - 1] == 0)) {
        --end;
    }
    size_t n = 0;
    for (size_t i = 0; i < end;) {
        if (!own[i]) {
            n += Cp437ToUtf8(cells[i++], out + n);
            continue;
        }
        // A character of own text lies in cells of own text alone.
        size_t run = i;
        while (run < end && own[run]) {
            ++run;
        }
        size_t shown = 0;
        size_t width = 0;
        i += PutOwnCharacter(cells + i, run - i, out + n, shown, width);
        n += shown;
    }
    out[n++] = '\n';
    return n;
}
