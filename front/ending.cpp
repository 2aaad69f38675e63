#include "front/ending.h"

#include "front/console.h"
#include "platform/process.h"
#include "platform/terminal.h"

void EndProgram(int status) {
    ShowPendingConsole();
    ProcessEnd(status);
}

void RunTimeFailure(uint16_t code, FailureLocation where) {
    ShowPendingConsole();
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
    ProcessEnd(code);
}

void CheckRange(int32_t value, int32_t lower, int32_t upper, std::source_location where) {
    if (value < lower || value > upper) {
        RunTimeFailure(CodeRangeCheck, LocationOf(where));
    }
}
