// Text appended to an XML document as well-formed UTF-8, whatever its bytes (xml_text.h).
#include "convert/xml_text.h"

#include <cstdint>
#include <cstdio>

namespace {

void Escape(std::string& out, uint32_t value) {
    char text[12];
    snprintf(text, sizeof text, value < 0x80 ? "\\x%02X" : "\\u%04X", value);
    out += text;
}

// The length of the valid UTF-8 sequence at the start of `bytes` and its code point; 0 when the
// first byte begins none (a stray continuation, an overlong form, a surrogate, past U+10FFFF).
size_t DecodeUtf8(std::string_view bytes, uint32_t& code) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    const uint8_t first = byte(0);
    size_t length = 0;
    uint32_t least = 0;
    if (first < 0x80) {
        code = first;
        return 1;
    }
    if (first >= 0xC2 && first < 0xE0) {
        length = 2;
        code = first & 0x1F;
        least = 0x80;
    } else if (first >= 0xE0 && first < 0xF0) {
        length = 3;
        code = first & 0x0F;
        least = 0x800;
    } else if (first >= 0xF0 && first < 0xF5) {
        length = 4;
        code = first & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
        return 0;
    }
    return length;
}

// Characters XML 1.0 holds, less those that print nothing and the backslash, which the escapes
// begin with.
bool Kept(uint32_t code, bool escaped) {
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) ||
        (code == '\\' && !escaped)) {
        return false;
    }
    return code != 0xFFFE && code != 0xFFFF;
}

} // namespace

void AppendXmlText(std::string& out, std::string_view bytes, bool escaped) {
    while (!bytes.empty()) {
        uint32_t code = 0;
        const size_t length = DecodeUtf8(bytes, code);
        if (length == 0) {
            char text[8];
            snprintf(text, sizeof text, "\\x%02X", static_cast<uint8_t>(bytes[0]));
            out += text;
            bytes.remove_prefix(1);
            continue;
        }
        if (!Kept(code, escaped)) {
            Escape(out, code);
        } else if (code == '&') {
            out += "&amp;";
        } else if (code == '<') {
            out += "&lt;";
        } else if (code == '>') {
            out += "&gt;"; // so that "]]>" never stands in character data
        } else if (code == '\'') {
            out += "&apos;";
        } else if (code == '"') {
            out += "&quot;";
        } else {
            out.append(bytes.data(), length);
        }
        bytes.remove_prefix(length);
    }
}
