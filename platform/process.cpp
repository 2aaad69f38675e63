#include "platform/process.h"

#include "platform/full_write.h"
#include "platform/signals.h"
#include "platform/terminal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool GuardStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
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

bool StandardOutputIsTerminal() {
    return isatty(1) == 1;
}

bool StandardErrorIsTerminal() {
    return isatty(2) == 1;
}

void ProcessEnd(int status) {
    TerminalFinish(status != 0);
    SignalsStop();
    exit(status);
}

const char* DrivePath(int drive) {
    const char* value = getenv(drive == 0 ? "QIV_DRIVE_A" : "QIV_DRIVE_B");
    if (value != nullptr && value[0] != '\0') {
        return value;
    }
    return drive == 0 ? "/dev/fd0" : "/dev/fd1";
}
