// The signal handlers: record, or give back what the program changed outside itself
// (signal_handlers.h).
#include "platform/signal_handlers.h"

#include "platform/drive_settings.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/terminal_modes.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

constexpr int RecordedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int IgnoredSignals[] = {SIGXFSZ, SIGPIPE, SIGTTOU, SIGTTIN};
// The other signals whose default action ends the process, the real-time ones besides (SIGKILL
// cannot be caught).
constexpr int EndingByDefault[] = {SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
                                   SIGSEGV, SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU, SIGVTALRM,
                                   SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
// Room for every signal there is.
constexpr int HandledCount = _NSIG;

struct sigaction SavedActions[HandledCount];
int SavedSignals[HandledCount];
int SavedCount = 0;

void OnSignal(int signal) {
    RecordSignal(signal);
}

// Keeps a signal that the program was started with ignored as it is.
bool StartedIgnored(int signal) {
    struct sigaction current = {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void Replace(int signal, const struct sigaction& action) {
    if (SavedCount < HandledCount && sigaction(signal, &action, &SavedActions[SavedCount]) == 0) {
        SavedSignals[SavedCount] = signal;
        ++SavedCount;
    }
}

void Install(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a signal must end a wait for a key, or for a held terminal, at once.
    action.sa_flags = 0;
    Replace(signal, action);
}

// The action `signal` had before SignalsStart.
const struct sigaction* SavedAction(int signal) {
    for (int i = 0; i < SavedCount; ++i) {
        if (SavedSignals[i] == signal) {
            return &SavedActions[i];
        }
    }
    return nullptr;
}

// A signal that ends the process before the program could act on it: what the program changed
// outside itself goes back first (the floppy driver's settings, then the terminal's modes, its
// colours and an unfinished line), and the signal then takes its course under the action it had
// before, the default one (or a sanitizer's): the process ends as it would have.
void OnEndingByDefault(int signal) {
    const int savedErrno = errno;
    // As an ending signal's end: the terminal is waited for a moment at most.
    RecordEndingSignal(signal);
    DriveGiveBackSettings();
    TerminalFinish(true);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    const struct sigaction* before = SavedAction(signal);
    sigaction(signal, before != nullptr ? before : &fallback, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
    // Reached only when the action before lets the process live: the signal then stays pending
    // as an ending one, and the program ends at its next point.
    errno = savedErrno;
}

void InstallEndingByDefault(int signal) {
    if (StartedIgnored(signal)) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = OnEndingByDefault;
    // Nothing else interrupts the give-back; a sanitizer's alternate stack is used when there is
    // one, so that a stack overflow still reaches the handler.
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    Replace(signal, action);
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
    for (int signal : EndingByDefault) {
        InstallEndingByDefault(signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        InstallEndingByDefault(signal);
    }
}

void SignalsStop() {
    while (SavedCount > 0) {
        --SavedCount;
        sigaction(SavedSignals[SavedCount], &SavedActions[SavedCount], nullptr);
    }
}
