#pragma once
// The number of bytes an open file holds. For a block device st_size is 0, so its size is asked of
// the device itself.
#include <cstdint>
#include <sys/stat.h>

// Contract: true with `length` set, or false with errno set. `info` is fstat's answer for `fd`.
bool MeasureLength(int fd, const struct stat& info, int64_t& length);
