// A FAT entry's name as the text every listing shows (fat_names.h).
#include "convert/fat_names.h"

#include "platform/cp437.h"
#include "platform/unseen_characters.h"

#include <cstdio>

namespace {

// The longest result, a backslash, u and four digits, takes six characters and a terminator, so
// eight bytes hold it as long as value stays within 16 bits, as it does for both callers.
void Escaped(std::string& text, unsigned value) {
    char escape[8];
    snprintf(escape, sizeof escape, value < 0x80 ? "\\x%02X" : "\\u%04X", value);
    text += escape;
}

// Packs six bits into each trailing byte and the rest into the first: U+00E9 becomes C3 A9.
// Surrogates are not tested for here, so LongNameText must pair or escape them before it calls.
void AppendUtf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A byte of a short name, in the PC's code page.
void AppendCodePageByte(std::string& text, uint8_t byte) {
    // The backslash is escaped along with the slash, so that a name holding the literal characters
    // of an escape cannot be mistaken for an escaped byte.
    if (byte < 0x20 || byte == 0x7F || byte == '\\' || byte == '/') {
        Escaped(text, byte);
    } else if (byte < 0x80) {
        text += static_cast<char>(byte);
    } else {
        char glyph[3];
        // The count the conversion returns tells append how many bytes of glyph to take; no
        // terminator is looked for.
        text.append(glyph, Cp437ToUtf8(byte, glyph));
    }
}

std::string CodePageText(const char* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        AppendCodePageByte(text, static_cast<uint8_t>(bytes[i]));
    }
    return text;
}

std::string LongNameText(const FatEntry& entry) {
    std::string text;
    const uint32_t length = entry.LongLength;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t unit = entry.LongName[i];
        // A high unit followed by a low one is one character: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. The length test comes before the look ahead, so nothing is read past a
        // high unit at the end; it falls through and is escaped.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length && entry.LongName[i + 1] >= 0xDC00 &&
            entry.LongName[i + 1] < 0xE000) {
            AppendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (entry.LongName[i + 1] - 0xDC00));
            ++i;
            continue;
        }
        const bool unprintable = unit < 0x20 || (unit >= 0x7F && unit < 0xA0) ||
                                 (unit >= 0xD800 && unit < 0xE000) || unit >= 0xFFFE ||
                                 IsUnseenCharacter(unit) || unit == '\\' || unit == '/';
        if (unprintable) {
            Escaped(text, unit);
        } else {
            AppendUtf8(text, unit);
        }
    }
    return text;
}

} // namespace

std::string FatNameText(const FatEntry& entry) {
    if (entry.LongLength > 0) {
        return LongNameText(entry);
    }
    char text[13];
    const size_t length = FatShortNameText(entry, true, text);
    return CodePageText(text, length);
}

std::string FatShortText(const FatEntry& entry) {
    char text[13];
    const size_t length = FatShortNameText(entry, false, text);
    return CodePageText(text, length);
}

std::string FatLabelText(const FatEntry& entry) {
    char text[12];
    int length = 11;
    // Only the padding at the end goes, so spaces inside a label stay, and eleven spaces give an
    // empty text.
    while (length > 0 && entry.ShortName[length - 1] == ' ') {
        --length;
    }
    for (int i = 0; i < length; ++i) {
        text[i] = static_cast<char>(entry.ShortName[i]);
    }
    text[length] = '\0';
    std::string shown;
    for (int i = 0; i < length; ++i) {
        // A label may hold a NUL, which would end the text early.
        AppendCodePageByte(shown, static_cast<uint8_t>(text[i]));
    }
    return shown;
}
