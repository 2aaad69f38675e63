// Outside text escaped for showing, and the names commands give for standard input.
#include "qivtool/shown_text.h"

#include "platform/process.h"

#include <cstdarg>
#include <cstdio>

// Builds text for messages and reports: ShownName escapes through ShownText, while ReportedName
// returns the caller's own pointer or a literal.
std::string ShownText(std::string_view bytes, bool quoted) {
    std::string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        // Unsigned, or where char is signed 0xE9 would widen to \xFFFFFFE9 and be cut.
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c < 0x7F && c != '\\' && !(quoted && c == '"')) {
            text += static_cast<char>(c);
        } else {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

std::string ShownName(const char* name) {
    if (IsStandardInputPath(name)) {
        return "standard input";
    }
    // A string_view built from a null pointer is undefined, so null becomes empty text.
    return ShownText(name != nullptr ? std::string_view(name) : std::string_view());
}

const char* ReportedName(const char* name) {
    return IsStandardInputPath(name) ? "-" : name;
}

std::string Printed(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    // Even a cut text ends in a null.
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}
