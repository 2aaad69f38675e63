// The message operations, each a write operation of its texts (messages.h).
#include "front/messages.h"

#include "front/console.h"
#include "front/ctrl_break.h"
#include "front/ending.h"
#include "front/fields.h"
#include "platform/file_io.h"

#include <cstring>

// Composes the program's failure lines and notices. Whole lines end through EndWrite, where a
// pending signal is acted on, so control may not come back to the caller; PutCommandName writes
// only a piece of a line and leaves its end to the caller. The kept notice is not printed here but
// built in full and handed to SetFarewellLine.
void ShowFatalMessage(std::string_view message) {
    PutText(message);
    PutLineEnd();
    EndWrite();
}

void FatalError(std::string_view message) {
    // A signal pending at the end of this line ends the program there, with 255 or 128 plus the
    // signal instead of 1.
    ShowFatalMessage(message);
    EndProgram(1);
}

void ReportNoDisk() {
    WriteLine("Error: There was no disk in the drive");
    WriteLine("or it was not formatted.");
}

void ReportReason(const char* name, const char* reason) {
    // Without a reason nothing is written, not even the name.
    if (reason == nullptr) {
        return;
    }
    PutOwnText(name);
    PutText(": ");
    PutOwnText(reason);
    PutLineEnd();
    EndWrite();
}

bool IsOptionLike(std::string_view name) {
    return !name.empty() && name[0] == '-';
}

void PutCommandName(const char* name) {
    if (IsOptionLike(name)) {
        PutText("./");
    }
    PutOwnText(name);
}

void ShowKeptNoticeAtTheEnd(const char* workName, const char* drivePath, const char* imageName,
                            bool full) {
    static constexpr std::string_view Room[] = {"What was read so far is kept in ",
                                                "; its file system is full: once room is freed "
                                                "there, \"qivtool rescue ",
                                                " ", "\" finishes it."};
    static constexpr std::string_view Plain[] = {"What was read so far is kept in ",
                                                 ": \"qivtool rescue ", " ", "\" finishes it."};
    const std::string_view* pieces = full ? Room : Plain;
    const std::string_view names[] = {workName, drivePath, imageName};
    char line[3 * FileNameCapacity + 160];
    size_t length = 0;
    for (size_t i = 0; i < 4; ++i) {
        const std::string_view name = i < 3 ? names[i] : std::string_view();
        // The drive and the image stand in a command: a name that begins with "-" is given as a
        // path, so that it is not taken for an option.
        const std::string_view guard = i > 0 && IsOptionLike(name) ? "./" : "";
        // A line that would not fit is dropped whole, since a cut command could name another file.
        if (length + pieces[i].size() + guard.size() + name.size() > sizeof line) {
            return;
        }
        memcpy(line + length, pieces[i].data(), pieces[i].size());
        length += pieces[i].size();
        memcpy(line + length, guard.data(), guard.size());
        length += guard.size();
        // The fourth piece has no name: its default view holds a null pointer, which memcpy must
        // not be given even for zero bytes.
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
    // 42 has two digits, so two zeros go first: "0042". 12345 gets none, and five digits are the
    // most a uint16_t needs.
    for (size_t i = digits.Length; i < 4; ++i) {
        padded.Chars[padded.Length++] = '0';
    }
    for (size_t i = 0; i < digits.Length; ++i) {
        padded.Chars[padded.Length++] = digits.Chars[i];
    }
    return padded;
}
