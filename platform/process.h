#pragma once
// The process: its environment, its standard output and its end.
#include <cstddef>

// The value of an environment variable, or nullptr.
const char* EnvironmentValue(const char* name);

// Writes to standard output, the one channel that may go to a file or a pipe; failures are ignored.
void StandardOutputWrite(const char* bytes, size_t length);

// Restores the terminal and the signal dispositions and ends the process with `status`.
[[noreturn]] void ProcessEnd(int status);
