#pragma once
// A whole buffer to a descriptor, for the standard streams and the files the process writes
// itself, where a short write would lose bytes silently.
#include <cstddef>

// Writes all `length` bytes to `fd`, looping over EINTR and short writes. Returns false when the
// device failed before everything was written.
bool FullWrite(int fd, const char* bytes, size_t length);
