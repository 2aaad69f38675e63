#include "platform/process.h"

#include "platform/signals.h"
#include "platform/terminal.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

const char* EnvironmentValue(const char* name) {
    return getenv(name);
}

void StandardOutputWrite(const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t done = write(1, bytes, length);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return;
        }
        bytes += done;
        length -= static_cast<size_t>(done);
    }
}

void ProcessEnd(int status) {
    TerminalRestore();
    SignalsStop();
    exit(status);
}
