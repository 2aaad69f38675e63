// The console's field formats (fields.h).
#include "front/fields.h"

#include <cmath>

FieldText IntegerDigits(int64_t value) {
    FieldText text;
    char reversed[24];
    size_t count = 0;
    // Worked on the magnitude as unsigned, so the most negative value has no overflow.
    uint64_t magnitude = value < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value)
                                   : static_cast<uint64_t>(value);
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && count < sizeof reversed);
    if (value < 0) {
        text.Chars[text.Length++] = '-';
    }
    while (count > 0) {
        text.Chars[text.Length++] = reversed[--count];
    }
    return text;
}

FieldText PercentDigits(double value) {
    if (!(value == value)) {
        value = 0; // no count and total of the conversions can give NaN
    }
    constexpr double Limit = 9.0e18;
    if (value > Limit) {
        value = Limit;
    } else if (value < -Limit) {
        value = -Limit;
    }
    // floor, then the exact fraction: adding 0.5 first could round a value just below a half up.
    double whole = std::floor(value);
    if (value - whole >= 0.5) {
        whole += 1;
    }
    return IntegerDigits(static_cast<int64_t>(whole));
}
