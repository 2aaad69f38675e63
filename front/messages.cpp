#include "front/messages.h"

#include "front/console.h"
#include "front/ending.h"
#include "front/fields.h"

void FatalError(std::string_view message) {
    PutText(message);
    PutLineEnd();
    EndWrite();
    EndProgram(1);
}

void ReportNoDisk() {
    WriteLine("Error: There was no disk in the drive");
    WriteLine("or it was not formatted.");
}

PaddedNumber PadNumber(uint16_t number) {
    const FieldText digits = IntegerDigits(number);
    PaddedNumber padded;
    for (size_t i = digits.Length; i < 4; ++i) {
        padded.Chars[padded.Length++] = '0';
    }
    for (size_t i = 0; i < digits.Length; ++i) {
        padded.Chars[padded.Length++] = digits.Chars[i];
    }
    return padded;
}
