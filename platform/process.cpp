#include "platform/process.h"

#include "platform/full_write.h"
#include "platform/signals.h"
#include "platform/terminal.h"

#include <cstdlib>
#include <unistd.h>

const char* EnvironmentValue(const char* name) {
    return getenv(name);
}

void StandardOutputWrite(const char* bytes, size_t length) {
    // Nothing is left to tell the user when standard output itself fails.
    (void)FullWrite(1, bytes, length);
}

void ProcessEnd(int status) {
    TerminalRestore();
    SignalsStop();
    exit(status);
}
