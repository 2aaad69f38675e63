// What each way a copy ends carries, for the front end to say (outcome.h).
#include "convert/outcome.h"

FailureLocation LocationOf(const std::source_location& where) {
    const char* path = where.file_name();
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/') {
            base = c + 1;
        }
    }
    // FNV-1a over the bare file name, so src/a.cpp and a.cpp hash alike; the two halves are then
    // XORed to fit 16 bits.
    uint32_t hash = 2166136261u;
    for (const char* c = base; *c != '\0'; ++c) {
        hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
    }
    return {static_cast<uint16_t>((hash >> 16) ^ (hash & 0xFFFF)),
            static_cast<uint16_t>(where.line())};
}

// Success leaves outcome untouched. The name is kept as a pointer, so its text must outlive the
// outcome.
bool IoSucceeded(uint16_t code, int error, const char* name, CopyOutcome& outcome,
                 std::source_location where) {
    if (code == 0) {
        return true;
    }
    outcome.End = CopyEnd::RunTimeFailure;
    outcome.Code = code;
    outcome.Error = error;
    outcome.Name = name;
    outcome.Where = LocationOf(where);
    return false;
}

// Both bounds belong to the range: with 0 and 9, 9 passes and 10 fails.
bool InRange(int32_t value, int32_t lower, int32_t upper, CopyOutcome& outcome,
             std::source_location where) {
    if (value >= lower && value <= upper) {
        return true;
    }
    outcome.End = CopyEnd::RunTimeFailure;
    outcome.Code = CodeRangeCheck;
    // No system call is behind this failure, so values left from an earlier one are cleared.
    outcome.Error = 0;
    outcome.Name = nullptr;
    outcome.Where = LocationOf(where);
    return false;
}
