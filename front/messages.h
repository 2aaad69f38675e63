#pragma once
// The message operations of the program.
#include <cstdint>
#include <string_view>

// Writes `message` at the cursor, then a line end, and ends the program with exit status 1.
[[noreturn]] void FatalError(std::string_view message);

// The two lines that say the drive's first sector could not be read.
void ReportNoDisk();

// "NAME: reason", a line of its own, when the system named why the drive could not be read.
void ReportReason(const char* name, const char* reason);

// The last line of a failure, a break or a signal after a copy that kept what it read: it names
// the file that holds it, and the command that finishes it.
void ShowKeptNoticeAtTheEnd(const char* workName, const char* drivePath, const char* imageName);

struct PaddedNumber {
    char Chars[8];
    uint8_t Length = 0;
    std::string_view View() const { return {Chars, Length}; }
};

// The decimal text of `number` with zeros in front to make at least four digits.
PaddedNumber PadNumber(uint16_t number);
