#include "platform/signals.h"

#include "platform/terminal.h"

#include <csignal>
#include <unistd.h>

namespace {

volatile sig_atomic_t Pending = 0;

constexpr int RecordedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int IgnoredSignals[] = {SIGXFSZ, SIGPIPE, SIGTTOU, SIGTTIN};
constexpr int HandledCount = 4 + 4 + 2;

struct sigaction SavedActions[HandledCount];
int SavedSignals[HandledCount];
int SavedCount = 0;

void OnSignal(int signal) {
    if (Pending == 0 || Pending == SIGINT) {
        Pending = signal;
    }
}

// Keeps a signal that the program was started with ignored as it is.
bool StartedIgnored(int signal) {
    struct sigaction current = {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal must end a wait for a key, or for a held terminal, at once.
    action.sa_flags = 0;
    if (SavedCount < HandledCount) {
        SavedSignals[SavedCount] = signal;
        sigaction(signal, &action, &SavedActions[SavedCount]);
        ++SavedCount;
    }
}

// Ctrl-Z: the terminal gets its own modes back, then the program stops as it would have; when it
// is continued, it takes the terminal again only if it is in the foreground.
void OnStop(int signal) {
    TerminalSuspend();
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours;
    sigaction(signal, &stop, &ours);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
    // Continued.
    sigprocmask(SIG_BLOCK, &just, nullptr);
    sigaction(signal, &ours, nullptr);
    TerminalResume();
}

void OnContinue(int) {
    TerminalResume();
}

} // namespace

void SignalsStart() {
    for (int signal : RecordedSignals) {
        if (!StartedIgnored(signal)) {
            Install(signal, OnSignal);
        }
    }
    for (int signal : IgnoredSignals) {
        Install(signal, SIG_IGN);
    }
    if (!StartedIgnored(SIGTSTP)) {
        Install(SIGTSTP, OnStop);
    }
    Install(SIGCONT, OnContinue);
}

void SignalsStop() {
    while (SavedCount > 0) {
        --SavedCount;
        sigaction(SavedSignals[SavedCount], &SavedActions[SavedCount], nullptr);
    }
}

int PendingSignal() {
    return Pending;
}

bool EndingSignalPending() {
    return Pending != 0 && Pending != SIGINT;
}

void ClearPendingSignal() {
    Pending = 0;
}
