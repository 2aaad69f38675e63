// One key from the controlling terminal, or a byte of standard input without one (keys.h).
#include "platform/keys.h"

#include "platform/cp437.h"
#include "platform/monotonic_ms.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/terminal_modes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the rest of an escape sequence or of a UTF-8 character may take to arrive.
constexpr int SequenceWaitMs = 50;
// An answer is one key: what is typed with it ("yes" and Enter) is dropped while the typing goes
// on, pausing no longer than this between two keys, and for this long at most.
constexpr int AnswerPauseMs = 300;
constexpr int64_t AnswerMostMs = 2000;

bool WaitForByte(int fd, int milliseconds) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0;
}

// Contract: true once `fd` is readable (or at its end); false when a recorded signal came first.
// The signals are blocked between the test of the flag and the wait, and let through only inside
// ppoll, so a break that arrives just before the wait still ends it.
bool WaitReadableOrBreak(int fd) {
    sigset_t interrupt;
    sigset_t original;
    sigemptyset(&interrupt);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&interrupt, signal);
    }
    sigprocmask(SIG_BLOCK, &interrupt, &original);
    bool readable = false;
    for (;;) {
        if (PendingSignal() != 0) {
            break;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = ppoll(&p, 1, nullptr, &original);
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            readable = true; // a failed wait is left to the read to report
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &original, nullptr);
    return readable;
}

// Contract: -1 when a recorded signal interrupted the wait, 256 at the end of input or on an error,
// otherwise the byte read.
int ReadByte(int fd) {
    for (;;) {
        if (!WaitReadableOrBreak(fd)) {
            return -1;
        }
        unsigned char byte = 0;
        const ssize_t got = read(fd, &byte, 1);
        if (got == 1) {
            return byte;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        return 256;
    }
}

// A script without a terminal answers with a byte on standard input (`printf Y | diskqiv …`);
// an input that stays open and silent is no answer, and is waited for only this long.
constexpr int InputAnswerWaitMs = 1000;

// Contract: the byte of standard input that answers, 0 at its end or when none came within
// InputAnswerWaitMs, -1 when a recorded signal came first.
int ReadInputAnswer() {
    const int64_t deadline = MonotonicMs() + InputAnswerWaitMs;
    for (;;) {
        if (PendingSignal() != 0) {
            return -1;
        }
        const int64_t left = deadline - MonotonicMs();
        if (left <= 0) {
            return 0;
        }
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 50)));
        if (ready > 0) {
            const int byte = ReadByte(STDIN_FILENO);
            return byte == 256 ? 0 : byte;
        }
        if (ready < 0 && errno != EINTR) {
            return 0;
        }
    }
}

int NextSequenceByte(int fd) {
    if (!WaitForByte(fd, SequenceWaitMs)) {
        return 256;
    }
    return ReadByte(fd);
}

// After an ESC: a lone ESC is the Esc key (27); a CSI or SS3 sequence, or Alt with a key, gives 0.
int FinishEscape(int fd) {
    int next = NextSequenceByte(fd);
    if (next == 256) {
        return 27;
    }
    if (next == '[') {
        do {
            next = NextSequenceByte(fd);
        } while (next >= 0 && next != 256 && !(next >= 0x40 && next <= 0x7E));
    } else if (next == 'O') {
        next = NextSequenceByte(fd);
    }
    return next < 0 ? -1 : 0;
}

// After a UTF-8 lead byte: the whole character is consumed; its byte in the screen's character set,
// or 0 when it has none.
int FinishUtf8(int fd, int lead) {
    int more = 0;
    uint32_t codePoint = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        codePoint = static_cast<uint32_t>(lead & 0x1F);
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        codePoint = static_cast<uint32_t>(lead & 0x0F);
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        codePoint = static_cast<uint32_t>(lead & 0x07);
    } else {
        return 0;
    }
    for (int i = 0; i < more; ++i) {
        const int next = NextSequenceByte(fd);
        if (next < 0) {
            return -1;
        }
        if (next == 256 || (next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | static_cast<uint32_t>(next & 0x3F);
    }
    return Cp437FromGlyph(codePoint);
}

// An answer is one key: the rest of what was typed with it is read and dropped while the typing
// goes on, up to a line end, so that nothing of "yes" and its Enter is left for the shell. A
// signal ends the wait at once.
void DropRestOfAnswer(int fd) {
    const int64_t until = MonotonicMs() + AnswerMostMs;
    while (MonotonicMs() < until && WaitForByte(fd, AnswerPauseMs)) {
        unsigned char byte = 0;
        const ssize_t got = read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) {
            return;
        }
        if (got != 1 || byte == '\r' || byte == '\n') {
            return;
        }
        // Keys are read without signals here: a Ctrl-C among them is still the break it is.
        if (byte == 0x03) {
            raise(SIGINT);
            return;
        }
    }
}

} // namespace

KeyAnswer TerminalKeyAnswer() {
    if (KeysDescriptor() < 0) {
        return KeyAnswer::FromInput;
    }
    if (!TerminalIsConsole() || !ModesKept()) {
        return KeyAnswer::NoTerminal;
    }
    return KeysInForeground() ? KeyAnswer::Possible : KeyAnswer::Background;
}

int TerminalReadKey() {
    const KeyAnswer answer = TerminalKeyAnswer();
    if (answer == KeyAnswer::FromInput) {
        return ReadInputAnswer();
    }
    if (answer != KeyAnswer::Possible) {
        return 0;
    }
    const int keys = KeysDescriptor();
    ModesForKeyWait();
    int key = ReadByte(keys);
    if (key == 256) {
        key = 0;
    } else if (key == 0x1B) {
        key = FinishEscape(keys);
    } else if (key >= 0xC0) {
        key = FinishUtf8(keys, key);
    }
    if (key >= 0) {
        DropRestOfAnswer(keys);
    }
    ModesForRunning();
    return key;
}

void TerminalDiscardKeys() {
    if (ModesKept() && KeysInForeground()) {
        tcflush(KeysDescriptor(), TCIFLUSH);
        // A Ctrl-Q typed after a Ctrl-S may be among the keys dropped: output is let go again, so
        // the last lines can never wait for a key that is gone.
        tcflow(KeysDescriptor(), TCOON);
    }
}
