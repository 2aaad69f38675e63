#pragma once
// The process: its standard descriptors, its environment, its standard output and its end.
#include <cstddef>

// Opens each of descriptors 0, 1 and 2 that is closed onto /dev/null, so that no drive or image
// file opened later takes its number and receives console text. False when that is impossible.
bool GuardStandardDescriptors();

// The value of an environment variable, or nullptr.
const char* EnvironmentValue(const char* name);

// Writes to standard output, the one channel that may go to a file or a pipe; failures are ignored.
void StandardOutputWrite(const char* bytes, size_t length);

// True when standard output is a terminal, and so shares the screen with the console.
bool StandardOutputIsTerminal();

// Restores the terminal and the signal dispositions and ends the process with `status`. A status
// other than 0 also shows the farewell line, if one is set (see TerminalSetFarewell).
[[noreturn]] void ProcessEnd(int status);
