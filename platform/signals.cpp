#include "platform/signals.h"

#include "platform/terminal.h"

#include <csignal>
#include <unistd.h>

namespace {

volatile sig_atomic_t BreakFlag = 0;

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int IgnoredSignals[] = {SIGXFSZ, SIGPIPE};
constexpr int HandledCount = 1 + 3 + 2;

struct sigaction SavedActions[HandledCount];
int SavedSignals[HandledCount];
int SavedCount = 0;

void OnBreak(int) {
    BreakFlag = 1;
}

void OnEnd(int signal) {
    TerminalRestore();
    _exit(128 + signal);
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a SIGINT must end a wait for a key at once.
    action.sa_flags = 0;
    if (SavedCount < HandledCount) {
        SavedSignals[SavedCount] = signal;
        sigaction(signal, &action, &SavedActions[SavedCount]);
        ++SavedCount;
    }
}

} // namespace

void SignalsStart() {
    Install(SIGINT, OnBreak);
    for (int signal : EndingSignals) {
        Install(signal, OnEnd);
    }
    for (int signal : IgnoredSignals) {
        Install(signal, SIG_IGN);
    }
}

void SignalsStop() {
    while (SavedCount > 0) {
        --SavedCount;
        sigaction(SavedSignals[SavedCount], &SavedActions[SavedCount], nullptr);
    }
}

bool BreakSignalled() {
    return BreakFlag != 0;
}

void ClearBreakSignal() {
    BreakFlag = 0;
}
