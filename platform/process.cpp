// The process's standard descriptors, environment, start-up guard and end (process.h).
#include "platform/process.h"

#include "platform/drive_settings.h"
#include "platform/full_write.h"
#include "platform/signal_handlers.h"
#include "platform/signals.h"
#include "platform/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest a read of standard input, or a write of standard output, waits before it looks for a
// signal again.
constexpr int StreamWaitMs = 100;

bool GuardStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        // Only EBADF means the descriptor is closed; an open one is left as it is.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is taken, and every lower one is open by now: it is `fd`.
        const int opened = open("/dev/null", O_RDWR | O_NOCTTY);
        if (opened != fd) {
            if (opened >= 0) {
                close(opened);
            }
            return false;
        }
    }
    return true;
}

} // namespace

bool ProcessStart() {
    if (!GuardStandardDescriptors()) {
        return false;
    }
    SignalsStart();
    return true;
}

const char* EnvironmentValue(const char* name) {
    return getenv(name);
}

void StandardOutputWrite(const char* bytes, size_t length) {
    // Nothing is left to tell the user when standard output itself fails.
    (void)FullWrite(1, bytes, length);
}

int StandardOutputSend(const uint8_t* bytes, size_t length) {
    // A reader that stops reading holds the write for ever: a signal ends the wait, even one that
    // comes just before it begins, as the wait is cut into short ones.
    while (length > 0) {
        if (PendingSignal() != 0) {
            return EINTR;
        }
        struct pollfd output = {1, POLLOUT, 0};
        const int ready = poll(&output, 1, StreamWaitMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        const ssize_t done = ready < 0 ? -1 : write(1, bytes, length);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return done < 0 ? errno : EIO;
        }
        bytes += done;
        length -= static_cast<size_t>(done);
    }
    return 0;
}

bool StandardOutputIsTerminal() {
    return isatty(1) == 1;
}

bool StandardErrorIsTerminal() {
    return isatty(2) == 1;
}

int StandardErrorColumns() {
    struct winsize size = {};
    return isatty(2) == 1 && ioctl(2, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool StandardInputIsTerminal() {
    return isatty(0) == 1;
}

namespace {

// The name StandardInputAsFile gave, so that what reads through it is told it is standard input.
char StandardInputName[32];

} // namespace

bool IsStandardInputPath(const char* name) {
    return name != nullptr && StandardInputName[0] != '\0' && strcmp(name, StandardInputName) == 0;
}

int StandardInputAsFile(char* path, size_t capacity, int64_t limit) {
    struct stat info;
    if (fstat(0, &info) != 0) {
        return errno;
    }
    int fd = 0;
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        // A pipe is read once, in order: what it holds is kept where it can be read again.
        fd = memfd_create("standard input", MFD_CLOEXEC);
        if (fd < 0) {
            return errno;
        }
        static char buffer[65536];
        int64_t total = 0;
        for (;;) {
            // A pipe may stay open without a byte for ever: a signal ends the wait, even one that
            // comes just before it begins, as the wait is cut into short ones.
            if (PendingSignal() != 0) {
                close(fd);
                return EINTR;
            }
            struct pollfd input = {0, POLLIN, 0};
            const int ready = poll(&input, 1, StreamWaitMs);
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            if (ready < 0) {
                const int error = errno;
                close(fd);
                return error;
            }
            const ssize_t got = read(0, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                const int error = errno;
                close(fd);
                return error;
            }
            if (got == 0) {
                break;
            }
            total += got;
            if (total > limit) {
                close(fd);
                return EFBIG;
            }
            if (!FullWrite(fd, buffer, static_cast<size_t>(got))) {
                const int error = errno;
                close(fd);
                return error;
            }
        }
    }
    const int length = snprintf(path, capacity, "/proc/self/fd/%d", fd);
    if (length <= 0 || static_cast<size_t>(length) >= capacity) {
        return ENAMETOOLONG;
    }
    snprintf(StandardInputName, sizeof StandardInputName, "%s", path);
    return 0;
}

void ProcessEnd(int status) {
    DriveGiveBackSettings();
    TerminalFinish(status != 0);
    SignalsStop();
    exit(status);
}

const char* DrivePath(int drive) {
    const char* value = getenv(drive == 0 ? "QIV_DRIVE_A" : "QIV_DRIVE_B");
    // A variable set to nothing counts as unset.
    if (value != nullptr && value[0] != '\0') {
        return value;
    }
    return drive == 0 ? "/dev/fd0" : "/dev/fd1";
}
