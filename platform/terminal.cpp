#include "platform/terminal.h"

#include "platform/cp437.h"
#include "platform/full_write.h"
#include "platform/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int NoFd = -1;
// How long the rest of an escape sequence or of a UTF-8 character may take to arrive.
constexpr int SequenceWaitMs = 50;
constexpr size_t ChunkBytes = 4096;
constexpr char ColourReset[] = "\x1b[0m";

int ConsoleFd = 2;
int KeysFd = 0;
bool ConsoleIsTerminal = false;
bool UseColour = false;
bool ModesSaved = false;
volatile sig_atomic_t Restored = 0;
struct termios OriginalModes;
struct termios RunningModes;

// DOS colour numbers (blue bit 0, green bit 1, red bit 2) as ANSI colour numbers (red bit 0).
constexpr char AnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// A console that cannot be written must not stop a copy: its failures are ignored.
void WriteAll(int fd, const char* bytes, size_t length) {
    (void)FullWrite(fd, bytes, length);
}

size_t PutColours(char* out, uint8_t attribute) {
    size_t n = 0;
    out[n++] = '\x1b';
    out[n++] = '[';
    out[n++] = '0';
    out[n++] = ';';
    const unsigned foreground = attribute & 0x0F;
    if (foreground & 0x08) {
        out[n++] = '9';
    } else {
        out[n++] = '3';
    }
    out[n++] = AnsiColour[foreground & 0x07];
    out[n++] = ';';
    out[n++] = '4';
    out[n++] = AnsiColour[(attribute >> 4) & 0x07];
    if (attribute & 0x80) {
        out[n++] = ';';
        out[n++] = '5';
    }
    out[n++] = 'm';
    return n;
}

bool WaitForByte(int fd, int milliseconds) {
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0;
}

// Contract: true once `fd` is readable (or at its end); false when a SIGINT came first. SIGINT is
// blocked between the test of the flag and the wait, and let through only inside ppoll, so a break
// that arrives just before the wait still ends it.
bool WaitReadableOrBreak(int fd) {
    sigset_t interrupt;
    sigset_t original;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &original);
    bool readable = false;
    for (;;) {
        if (BreakSignalled()) {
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

// Contract: -1 when a SIGINT interrupted the wait, 256 at the end of input or on an error,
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

} // namespace

void TerminalStart() {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        ConsoleFd = tty;
        KeysFd = tty;
    } else {
        ConsoleFd = 2;
        KeysFd = 0;
    }
    ConsoleIsTerminal = isatty(ConsoleFd) == 1;
    const char* noColour = getenv("NO_COLOR");
    UseColour = ConsoleIsTerminal && (noColour == nullptr || noColour[0] == '\0');
    if (ConsoleIsTerminal && tcgetattr(ConsoleFd, &OriginalModes) == 0) {
        ModesSaved = true;
        RunningModes = OriginalModes;
        RunningModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOCTL);
        tcsetattr(ConsoleFd, TCSANOW, &RunningModes);
    }
}

void TerminalWrite(const uint8_t* bytes, size_t length, uint8_t attribute) {
    static char out[ChunkBytes * 3 + 32];
    size_t done = 0;
    do {
        size_t n = UseColour ? PutColours(out, attribute) : 0;
        const size_t end = (length - done > ChunkBytes) ? done + ChunkBytes : length;
        for (; done < end; ++done) {
            const uint8_t c = bytes[done];
            if (c == 7 || c == 8 || c == 10 || c == 13) {
                out[n++] = static_cast<char>(c);
            } else {
                n += Cp437ToUtf8(c, out + n);
            }
        }
        if (UseColour) {
            for (char c : ColourReset) {
                if (c != '\0') {
                    out[n++] = c;
                }
            }
        }
        WriteAll(ConsoleFd, out, n);
    } while (done < length);
}

int TerminalReadKey() {
    const bool raw = ModesSaved && KeysFd == ConsoleFd;
    if (raw) {
        struct termios keyModes = RunningModes;
        keyModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        keyModes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
        keyModes.c_cc[VMIN] = 1;
        keyModes.c_cc[VTIME] = 0;
        tcsetattr(KeysFd, TCSANOW, &keyModes);
    }
    int key = ReadByte(KeysFd);
    if (key == 256) {
        key = 0;
    } else if (raw && key == 0x1B) {
        key = FinishEscape(KeysFd);
    } else if (raw && key >= 0xC0) {
        key = FinishUtf8(KeysFd, key);
    }
    if (raw) {
        tcsetattr(KeysFd, TCSANOW, &RunningModes);
    }
    return key;
}

void TerminalDiscardKeys() {
    if (ModesSaved) {
        tcflush(KeysFd, TCIFLUSH);
    }
}

void TerminalRestore() {
    // Idempotent, and called from signal handlers: only async-signal-safe calls.
    // Marked done only at the end: a signal that lands half way does the whole restore again.
    if (Restored) {
        return;
    }
    if (UseColour) {
        WriteAll(ConsoleFd, ColourReset, sizeof ColourReset - 1);
    }
    if (ModesSaved) {
        tcsetattr(ConsoleFd, TCSANOW, &OriginalModes);
    }
    Restored = 1;
}
