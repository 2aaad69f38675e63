#pragma once
// The console's bytes on their way to its descriptor: gathered, and written in one write(2) at the
// moments the program chooses, so that the screen changes once a drive request instead of once a
// progress update. A console that cannot be written never stops a copy; from the moment an ending
// signal is pending, nothing waits on a terminal whose output is held (Ctrl-S) for more than a
// second. Safe in a signal handler: the handler writes only what is already gathered.
#include <cstddef>

// The console's descriptor. One that is the program's own (any but standard error, which may be
// shared with others) is made non-blocking when an ending signal comes.
void GatheredOutputStart(int fd);
int ConsoleDescriptor();

// Adds `length` bytes to what is gathered; what does not fit is written first.
void Gather(const char* bytes, size_t length);

// Writes everything gathered.
void FlushGathered();

// Writes `length` bytes at once, past what is gathered (flushed before, where order matters).
void ConsoleWriteNow(const char* bytes, size_t length);
