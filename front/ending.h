#pragma once
// The ways the program ends: the one place that ends the process.
#include "convert/outcome.h"

#include <cstdint>
#include <source_location>

// Ends the program with `status`; writes no text.
[[noreturn]] void EndProgram(int status);

// Writes "Runtime error NNN at SSSS:OOOO." to standard output, then a console line that names
// `name` (the file the failure concerns, or nullptr) and the reason (the system's words for
// errno value `error`, or words for the code when it is 0), and ends with `code` as exit status.
// The location names the check that failed: a number for its source file, then its line.
[[noreturn]] void RunTimeFailure(uint16_t code, FailureLocation where, const char* name = nullptr,
                                 int error = 0);

// Returns only when lower <= value <= upper; otherwise run-time failure 201.
void CheckRange(int32_t value, int32_t lower, int32_t upper,
                std::source_location where = std::source_location::current());
