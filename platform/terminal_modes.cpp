// The controlling terminal's modes under job control (terminal_modes.h).
#include "platform/terminal_modes.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int KeysFd = -1;
bool ModesSaved = false;
volatile sig_atomic_t ModesChanged = 0;
// Set for good on the way out: a continue after it takes the terminal no more.
volatile sig_atomic_t GivenBack = 0;
struct termios OriginalModes;
struct termios RunningModes;
struct termios KeyModes;
// The modes the program wants while it runs: RunningModes, or KeyModes during a key wait.
const struct termios* volatile WantedModes = nullptr;

bool InForeground() {
    return KeysFd >= 0 && tcgetpgrp(KeysFd) == getpgrp();
}

// Applies `modes` while SIGTTOU is held back, so that changing them can never stop the program.
void ApplyModes(const struct termios& modes) {
    sigset_t ttou;
    sigset_t original;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &original);
    tcsetattr(KeysFd, TCSANOW, &modes);
    sigprocmask(SIG_SETMASK, &original, nullptr);
}

// The program's modes, only while it owns the terminal's foreground.
void WantModes(const struct termios* modes) {
    WantedModes = modes;
    if (ModesSaved && InForeground()) {
        ApplyModes(*modes);
        ModesChanged = 1;
    }
}

} // namespace

void TerminalModesStart() {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0 && isatty(tty) == 1) {
        KeysFd = tty;
    } else if (tty >= 0) {
        close(tty);
    }
    if (KeysFd >= 0 && tcgetattr(KeysFd, &OriginalModes) == 0) {
        ModesSaved = true;
        RunningModes = OriginalModes;
        RunningModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
        KeyModes = RunningModes;
        KeyModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        KeyModes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
        KeyModes.c_cc[VMIN] = 1;
        KeyModes.c_cc[VTIME] = 0;
        WantModes(&RunningModes);
    }
}

int KeysDescriptor() {
    return KeysFd;
}

bool ModesKept() {
    return ModesSaved;
}

bool KeysInForeground() {
    return InForeground();
}

void ModesForKeyWait() {
    WantModes(&KeyModes);
}

void ModesForRunning() {
    WantModes(&RunningModes);
}

void ModesGiveBack() {
    GivenBack = 1;
    TerminalSuspend();
}

void TerminalSuspend() {
    if (ModesChanged) {
        ApplyModes(OriginalModes);
        ModesChanged = 0;
    }
}

void TerminalResume() {
    const struct termios* wanted = WantedModes;
    if (!GivenBack && ModesSaved && wanted != nullptr && InForeground()) {
        ApplyModes(*wanted);
        ModesChanged = 1;
    }
}
