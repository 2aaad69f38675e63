// The one place the process ends, and the run-time failure report (ending.h).
#include "front/ending.h"

#include "front/console.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/terminal.h"

#include <string_view>

namespace {

// The words for a failure the system named no reason for.
std::string_view WordsOfCode(uint16_t code) {
    switch (code) {
    case CodeShortRead:
        return "the file ends before a record it must hold";
    case CodeShortWrite:
        return "fewer bytes were stored than were written";
    case CodeNotOpen:
        return "the file is not open";
    case CodeRangeCheck:
        return "a value outside its bounds";
    default:
        return "a failure the system named no reason for";
    }
}

// The report's number says which failure; this line says it in words, with the file it concerns:
// "NAME: reason", the system's own words where it named one.
void ShowFailureInWords(uint16_t code, const char* name, int error) {
    PutLineStart();
    if (name != nullptr && name[0] != '\0') {
        PutOwnText(name);
        PutText(": ");
    } else {
        PutText(code == CodeRangeCheck ? "An internal check failed: " : "Failure: ");
    }
    if (error != 0) {
        PutOwnText(ErrorText(error));
    } else {
        PutText(WordsOfCode(code));
    }
    PutLineEnd();
    // No signal is acted on here: the status is the failure code's.
    ShowPendingConsole();
}

} // namespace

void EndProgram(int status) {
    ShowPendingConsole();
    ProcessEnd(status);
}

void RunTimeFailure(uint16_t code, FailureLocation where, const char* name, int error) {
    ShowPendingConsole();
    TerminalBeforeStandardOutput();
    static const char Hex[] = "0123456789ABCDEF";
    const unsigned low = code & 0xFF;
    char report[] = "Runtime error 000 at 0000:0000.\n";
    report[14] = static_cast<char>('0' + low / 100);
    report[15] = static_cast<char>('0' + low / 10 % 10);
    report[16] = static_cast<char>('0' + low % 10);
    for (int i = 0; i < 4; ++i) {
        report[21 + i] = Hex[(where.Unit >> (12 - 4 * i)) & 0xF];
        report[26 + i] = Hex[(where.Line >> (12 - 4 * i)) & 0xF];
    }
    // SIGPIPE is still ignored here, so a closed pipe cannot take the failure code's place.
    StandardOutputWrite(report, sizeof report - 1);
    if (StandardOutputIsTerminal()) {
        TerminalLineEnded();
    }
    ShowFailureInWords(code, name, error);
    ProcessEnd(code);
}

void CheckRange(int32_t value, int32_t lower, int32_t upper, std::source_location where) {
    if (value < lower || value > upper) {
        RunTimeFailure(CodeRangeCheck, LocationOf(where));
    }
}
