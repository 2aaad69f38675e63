#pragma once
// The console's field formats: fields are right-aligned in their width, filled with spaces on the
// left, and a text longer than its width is written whole.
#include <cstddef>
#include <cstdint>
#include <string_view>

struct FieldText {
    char Chars[32]; // room for any 64-bit integer and its sign
    size_t Length = 0;
    std::string_view View() const { return {Chars, Length}; }
};

constexpr int PercentWidth = 5;

// The decimal text of `value`: a minus sign when negative, no leading zeros.
FieldText IntegerDigits(int64_t value);

// The percentage's digits: `value` rounded to the nearest whole number, halves rounded up.
FieldText PercentDigits(double value);

// Spaces that right-align `length` characters in `width` columns (0 when the text is wider).
inline size_t PaddingFor(size_t length, int width) {
    return (width > 0 && static_cast<size_t>(width) > length) ? static_cast<size_t>(width) - length
                                                              : 0;
}
