/*
 * Builds the program's messages and hands them to the console. FatalError also ends the process,
 * while the two reports return to their caller. ShowKeptNoticeAtTheEnd writes nothing itself: it
 * composes one line and passes it to SetFarewellLine.
 */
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

void ShowKeptNoticeAtTheEnd(const char* workName, const char* drivePath, const char* imageName) {
    static constexpr std::string_view Parts[] = {"What was read so far is kept in ",
                                                 ": \"qivtool rescue ", " ", "\" finishes it."};
    const std::string_view names[] = {workName, drivePath, imageName};
    // The fixed parts take 65 bytes, so three names of up to FileNameCapacity bytes fit. None of
    // the three may be null, as each becomes a string_view.
    char line[3 * FileNameCapacity + 96];
    size_t length = 0;
    for (size_t i = 0; i < 4; ++i) {
        const std::string_view name = i < 3 ? names[i] : std::string_view();
        // A notice that does not fit is dropped whole, as a cut command would mislead.
        if (length + Parts[i].size() + name.size() > sizeof line) {
            return;
        }
        memcpy(line + length, Parts[i].data(), Parts[i].size());
        length += Parts[i].size();
        if (!name.empty()) {
            memcpy(line + length, name.data(), name.size());
            length += name.size();
        }
    }
    SetFarewellLine(std::string_view(line, length));
}

PaddedNumber PadNumber(uint16_t number) {
    const FieldText digits = IntegerDigits(number);
    PaddedNumber padded;
    // 7 becomes "0007"; 65535 has five digits already and gets no zeros.
    for (size_t i = digits.Length; i < 4; ++i) {
        padded.Chars[padded.Length++] = '0';
    }
    for (size_t i = 0; i < digits.Length; ++i) {
        padded.Chars[padded.Length++] = digits.Chars[i];
    }
    return padded;
}
