#pragma once
// The console's clock for its short waits and deadlines: milliseconds that no one can set back,
// read with a call that is safe in a signal handler.
#include <cstdint>
#include <time.h>

inline int64_t MonotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
