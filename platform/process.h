#pragma once
// The process: its standard descriptors, its environment, its standard output and its end.
#include <cstddef>
#include <cstdint>

// The start-up guard of both programs, before anything else is opened: each of descriptors 0, 1
// and 2 that is closed is opened onto /dev/null, so that no drive or image file opened later takes
// its number and receives console text or a complaint; then the signal handlers. False when the
// descriptors cannot be made safe: the program must then end at once.
bool ProcessStart();

// The value of an environment variable, or nullptr.
const char* EnvironmentValue(const char* name);

// Writes to standard output, the one channel that may go to a file or a pipe; failures are ignored.
void StandardOutputWrite(const char* bytes, size_t length);

// Writes all `length` bytes to standard output at once, past the C library's buffer, for a stream
// of data (a raw disk image): 0, or the errno of the failure. Nothing of them is left behind for a
// later flush to fail on and report a second time. EINTR when a signal came before they were all
// taken.
int StandardOutputSend(const uint8_t* bytes, size_t length);

// True when standard output is a terminal, and so shares the screen with the console.
bool StandardOutputIsTerminal();
// True when standard error is a terminal.
bool StandardErrorIsTerminal();
// The columns of the terminal standard error is, or 0 when it is none or does not say.
int StandardErrorColumns();
// True when standard input is a terminal.
bool StandardInputIsTerminal();

// Standard input as a file that can be read at any offset, for a command given "-" as its input:
// standard input itself when it is a regular file or a block device, else all it holds, read to
// its end into an anonymous file of at most `limit` bytes. The name that opens it is put in `path`
// (`capacity` bytes). 0 on success, else the errno: EFBIG when it holds more than `limit` bytes,
// EINTR when a signal came before its end.
int StandardInputAsFile(char* path, size_t capacity, int64_t limit);
// True when `name` is the one StandardInputAsFile gave: that name stands for standard input.
bool IsStandardInputPath(const char* name);

// The one way out of both programs: gives back the floppy driver's settings the run changed,
// restores the terminal and the signal dispositions and ends the process with `status`. A status
// other than 0 also shows the farewell line, if one is set (see TerminalSetFarewell).
[[noreturn]] void ProcessEnd(int status);

// The drive paths of drives A: (0) and B: (1): $QIV_DRIVE_A / $QIV_DRIVE_B, else /dev/fd0 and
// /dev/fd1.
const char* DrivePath(int drive);
