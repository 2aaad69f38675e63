#pragma once
// The message operations of the program.
#include <cstdint>
#include <string_view>

// Writes `message` at the cursor, then a line end, and ends the program with exit status 1.
[[noreturn]] void FatalError(std::string_view message);
// FatalError's message and line end without the end, for lines of the program's own that say
// more; EndProgram(1) follows them.
void ShowFatalMessage(std::string_view message);

// The two lines that say the drive's first sector could not be read.
void ReportNoDisk();

// "NAME: reason", a line of its own.
void ReportReason(const char* name, const char* reason);

// A name as it stands in a command the program prints: one that begins with "-" would be taken
// for an option, and is given as "./-…" instead.
bool IsOptionLike(std::string_view name);
void PutCommandName(const char* name);

// The last line of a failure, a break or a signal after a copy that kept what it read: it names
// the file that holds it, and the command that finishes it; after a failure for want of room
// (`full`), that room must be freed before it.
void ShowKeptNoticeAtTheEnd(const char* workName, const char* drivePath, const char* imageName,
                            bool full = false);

struct PaddedNumber {
    char Chars[8];
    uint8_t Length = 0;
    std::string_view View() const { return {Chars, Length}; }
};

// The decimal text of `number` with zeros in front to make at least four digits.
PaddedNumber PadNumber(uint16_t number);
