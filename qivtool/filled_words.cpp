// The words of a table row with its figures filled in (filled_words.h).
#include "qivtool/filled_words.h"

#include <cstring>

std::string FilledWords(const char* words,
                        const std::function<std::string(std::string_view)>& figure) {
    std::string text;
    for (const char* p = words; *p != '\0'; ++p) {
        // Searches for the close only at an open brace, so an unmatched one is copied like any
        // other character.
        const char* close = *p == '{' ? strchr(p, '}') : nullptr;
        if (close == nullptr) {
            text += *p;
            continue;
        }
        text += figure(std::string_view(p + 1, static_cast<size_t>(close - p - 1)));
        // Stops on the closing brace, which the loop's own step then passes; the figure's text is
        // not searched for braces.
        p = close;
    }
    return text;
}

std::string UnknownFigure(std::string_view name) {
    std::string unknown(1, '{');
    unknown.append(name);
    unknown.push_back('}');
    return unknown;
}
