#pragma once
// The ways the program ends, and the two checks that end it with a run-time failure report.
#include <cstdint>
#include <source_location>

// Ends the program with `status`; writes no text.
[[noreturn]] void EndProgram(int status);

// Writes "Runtime error NNN at SSSS:OOOO." to standard output and ends with `code` as exit status.
// The location names the check that failed: a number for its source file, then its line.
[[noreturn]] void RunTimeFailure(uint16_t code, std::source_location where);

// Follows every image-file operation: returns only when `code` is 0.
void CheckIo(uint16_t code, std::source_location where = std::source_location::current());

// Returns only when lower <= value <= upper; otherwise run-time failure 201.
void CheckRange(int32_t value, int32_t lower, int32_t upper,
                std::source_location where = std::source_location::current());

constexpr uint16_t CodeRangeCheck = 201;

// The two 16-bit groups of a failure location: stable for the same source in every build.
struct FailureLocation {
    uint16_t Unit;
    uint16_t Line;
};
FailureLocation LocationOf(const std::source_location& where);
