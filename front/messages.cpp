#include "front/messages.h"

#include "front/console.h"
#include "front/ending.h"
#include "front/fields.h"
#include "platform/file_io.h"

#include <cstring>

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

void ReportReason(const char* name, const char* reason) {
    if (reason == nullptr) {
        return;
    }
    PutOwnText(name);
    PutText(": ");
    PutOwnText(reason);
    PutLineEnd();
    EndWrite();
}

void ShowKeptNoticeAtTheEnd(const char* workName) {
    static constexpr std::string_view Before = "What was read so far is kept in ";
    char line[Before.size() + FileNameCapacity + 1];
    const size_t length = strlen(workName);
    if (length >= FileNameCapacity) {
        return;
    }
    memcpy(line, Before.data(), Before.size());
    memcpy(line + Before.size(), workName, length);
    line[Before.size() + length] = '.';
    SetFarewellLine(std::string_view(line, Before.size() + length + 1));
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
