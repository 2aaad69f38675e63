#include "platform/signals.h"

#include "platform/terminal.h"

#include <csignal>
#include <unistd.h>

namespace {

volatile sig_atomic_t BreakFlag = 0;

constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int IgnoredSignals[] = {SIGXFSZ, SIGPIPE, SIGTTOU, SIGTTIN};
constexpr int HandledCount = 1 + 3 + 4 + 2;

struct sigaction SavedActions[HandledCount];
int SavedSignals[HandledCount];
int SavedCount = 0;

void OnBreak(int) {
    BreakFlag = 1;
}

void OnEnd(int signal) {
    TerminalFinishOnSignal();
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
    Install(SIGINT, OnBreak);
    for (int signal : EndingSignals) {
        Install(signal, OnEnd);
    }
    for (int signal : IgnoredSignals) {
        Install(signal, SIG_IGN);
    }
    Install(SIGTSTP, OnStop);
    Install(SIGCONT, OnContinue);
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
