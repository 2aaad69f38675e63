#pragma once
// The process: its standard descriptors, its environment, its standard output and its end.
#include <cstddef>

// The start-up guard of both programs, before anything else is opened: each of descriptors 0, 1
// and 2 that is closed is opened onto /dev/null, so that no drive or image file opened later takes
// its number and receives console text or a complaint; then the signal handlers. False when the
// descriptors cannot be made safe: the program must then end at once.
bool ProcessStart();

// The value of an environment variable, or nullptr.
const char* EnvironmentValue(const char* name);

// Writes to standard output, the one channel that may go to a file or a pipe; failures are ignored.
void StandardOutputWrite(const char* bytes, size_t length);

// True when standard output is a terminal, and so shares the screen with the console.
bool StandardOutputIsTerminal();
// True when standard error is a terminal.
bool StandardErrorIsTerminal();

// Restores the terminal and the signal dispositions and ends the process with `status`. A status
// other than 0 also shows the farewell line, if one is set (see TerminalSetFarewell).
[[noreturn]] void ProcessEnd(int status);

// The drive paths of drives A: (0) and B: (1): $QIV_DRIVE_A / $QIV_DRIVE_B, else /dev/fd0 and
// /dev/fd1.
const char* DrivePath(int drive);
