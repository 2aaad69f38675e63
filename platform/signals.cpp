// The signals recorded and not yet acted on (signals.h).
#include "platform/signals.h"

#include <csignal>

namespace {

volatile sig_atomic_t Pending = 0;

} // namespace

int PendingSignal() {
    return Pending;
}

bool EndingSignalPending() {
    return Pending != 0 && Pending != SIGINT;
}

void ClearPendingSignal() {
    Pending = 0;
}

void RecordSignal(int signal) {
    if (Pending == 0 || Pending == SIGINT) {
        Pending = signal;
    }
}

void RecordEndingSignal(int signal) {
    Pending = signal;
}
