#include "front/ending.h"

#include "front/console.h"
#include "platform/process.h"
#include "platform/terminal.h"

#include <cstring>

void EndProgram(int status) {
    ShowPendingConsole();
    ProcessEnd(status);
}

FailureLocation LocationOf(const std::source_location& where) {
    // The unit is a hash of the file's own name, not of its path, so every build of the same
    // source names the same unit wherever it was built.
    const char* path = where.file_name();
    const char* base = strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    uint32_t hash = 2166136261u;
    for (const char* c = base; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
    }
    return {static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF)),
            static_cast<uint16_t>(where.line())};
}

void RunTimeFailure(uint16_t code, std::source_location where) {
    ShowPendingConsole();
    static const char Hex[] = "0123456789ABCDEF";
    const FailureLocation location = LocationOf(where);
    const unsigned low = code & 0xFF;
    char report[] = "Runtime error 000 at 0000:0000.\n";
    report[14] = static_cast<char>('0' + low / 100);
    report[15] = static_cast<char>('0' + low / 10 % 10);
    report[16] = static_cast<char>('0' + low % 10);
    for (int i = 0; i < 4; ++i) {
        report[21 + i] = Hex[(location.Unit >> (12 - 4 * i)) & 0xF];
        report[26 + i] = Hex[(location.Line >> (12 - 4 * i)) & 0xF];
    }
    // SIGPIPE is still ignored here, so a closed pipe cannot take the failure code's place.
    StandardOutputWrite(report, sizeof report - 1);
    if (StandardOutputIsTerminal()) {
        TerminalLineEnded();
    }
    ProcessEnd(code);
}

void CheckIo(uint16_t code, std::source_location where) {
    if (code != 0) {
        RunTimeFailure(code, where);
    }
}

void CheckRange(int32_t value, int32_t lower, int32_t upper, std::source_location where) {
    if (value < lower || value > upper) {
        RunTimeFailure(CodeRangeCheck, where);
    }
}
