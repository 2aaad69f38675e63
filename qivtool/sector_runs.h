#pragma once
// The sectors a command names as one kind (not read, would not hold), a run of them a line:
// "sector 5 (record 6): not read", "sectors 40 to 41 (records 41 to 42): would not hold".
#include <cstdint>
#include <functional>

// Every run of sectors 0 to count - 1 for which `marked` is true, on standard output, each line
// ending in ": " and `verdict`.
void PrintSectorRuns(int64_t count, const std::function<bool(int64_t)>& marked,
                     const char* verdict);
