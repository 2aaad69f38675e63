// The console's bytes gathered and written at the moments the program chooses (gathered_output.h).
#include "platform/gathered_output.h"

#include "platform/monotonic_ms.h"
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Far more than a copy writes between two drive requests: a track of progress updates and a batch
// of record counts.
constexpr size_t GatherCapacity = 64 * 1024;

// The console is standard error, or a description of its own of the same terminal.
int ConsoleFd = 2;

// Set when a signal ends the program: the console is then written without blocking, and waited
// for only until this moment (MonotonicMs), so held output cannot hold the end.
volatile sig_atomic_t EndingOnSignal = 0;
int64_t EndDeadlineMs = 0;
constexpr int64_t EndWaitMs = 1000;

// Contract: writes what it can of `length` bytes to a non-blocking `fd` before the deadline.
void WriteBefore(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t done = write(fd, bytes, length);
        if (done > 0) {
            bytes += done;
            length -= static_cast<size_t>(done);
            continue;
        }
        if (done < 0 && errno == EINTR) {
            continue;
        }
        const int64_t left = EndDeadlineMs - MonotonicMs();
        if (done == 0 || errno != EAGAIN || left <= 0) {
            return;
        }
        struct pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

// From the moment an ending signal is pending, the end must come soon: output held by Ctrl-S may
// hold it a moment, never longer. Only the program's own terminal descriptor is made
// non-blocking; a standard error shared with others is not.
void BeginEndingWrites() {
    if (EndingOnSignal) {
        return;
    }
    EndDeadlineMs = MonotonicMs() + EndWaitMs;
    EndingOnSignal = 1;
    if (ConsoleFd != 2) {
        const int flags = fcntl(ConsoleFd, F_GETFL);
        if (flags >= 0) {
            fcntl(ConsoleFd, F_SETFL, flags | O_NONBLOCK);
        }
    }
}

// The bytes not yet written; a signal handler may write them out, so the length grows only once
// the bytes below it are in place.
char Gathered[GatherCapacity];
volatile sig_atomic_t GatheredLength = 0;

} // namespace

void GatheredOutputStart(int fd) {
    ConsoleFd = fd;
}

int ConsoleDescriptor() {
    return ConsoleFd;
}

// A console that cannot be written must not stop a copy: its failures are ignored.
void ConsoleWriteNow(const char* bytes, size_t length) {
    while (length > 0) {
        if (EndingOnSignal || EndingSignalPending()) {
            BeginEndingWrites();
            WriteBefore(ConsoleFd, bytes, length);
            return;
        }
        const ssize_t done = write(ConsoleFd, bytes, length);
        if (done < 0 && errno == EINTR) {
            continue; // a held terminal's write is ended by a signal: it is looked at again
        }
        if (done <= 0) {
            return;
        }
        bytes += done;
        length -= static_cast<size_t>(done);
    }
}

void FlushGathered() {
    const size_t length = static_cast<size_t>(GatheredLength);
    if (length > 0) {
        ConsoleWriteNow(Gathered, length);
        GatheredLength = 0;
    }
}

void Gather(const char* bytes, size_t length) {
    if (static_cast<size_t>(GatheredLength) + length > GatherCapacity) {
        FlushGathered();
    }
    if (length > GatherCapacity) {
        ConsoleWriteNow(bytes, length);
        return;
    }
    memcpy(Gathered + GatheredLength, bytes, length);
    GatheredLength = static_cast<sig_atomic_t>(GatheredLength + static_cast<sig_atomic_t>(length));
}
