#include "platform/terminal.h"

#include "platform/cp437.h"
#include "platform/signals.h"
#include "platform/unseen_characters.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// How long the rest of an escape sequence or of a UTF-8 character may take to arrive.
constexpr int SequenceWaitMs = 50;
// An answer is one key: what is typed with it ("yes" and Enter) is dropped while the typing goes
// on, pausing no longer than this between two keys, and for this long at most.
constexpr int AnswerPauseMs = 300;
constexpr int64_t AnswerMostMs = 2000;
constexpr size_t ChunkBytes = 4096;
// Far more than a copy writes between two drive requests: a track of progress updates and a batch
// of record counts.
constexpr size_t GatherCapacity = 64 * 1024;
constexpr char ColourReset[] = "\x1b[0m";
constexpr uint8_t NormalAttribute = 0x07;

// The colour attribute of every character written: a terminal cell's cannot be read back, so the
// start value stands for the screen's normal colours.
uint8_t TextAttribute = NormalAttribute;

// The console is standard error; where that is a terminal, through a description of its own (so
// that only ours is ever made non-blocking), when the system gives one.
int ConsoleFd = 2;
// Keys come from the controlling terminal alone: no answer is ever taken from standard input.
int KeysFd = -1;
bool KeysAreTerminal = false;
bool ConsoleIsTerminal = false;
bool UseColour = false;
bool ModesSaved = false;
volatile sig_atomic_t ColourWritten = 0;
volatile sig_atomic_t ModesChanged = 0;
volatile sig_atomic_t Finished = 0;
struct termios OriginalModes;
struct termios RunningModes;
struct termios KeyModes;
// The modes the program wants while it runs: RunningModes, or KeyModes during a key wait.
const struct termios* volatile WantedModes = nullptr;

// Where the cursor stands on a terminal, counted from 0, so that a way out can end the line.
int Columns = 80;
volatile sig_atomic_t Column = 0;

// The farewell, as the bytes that reach the console: the line as it is shown, then CR LF.
constexpr size_t FarewellCapacity = (PATH_MAX + 128) * 4;
char Farewell[FarewellCapacity];
volatile sig_atomic_t FarewellLength = 0;

// Without a terminal the console is a log: the line being built, as the screen would show it;
// LogOwn marks the cells of text that is shown as it is (TerminalWriteOwn).
constexpr size_t LogLineCapacity = PATH_MAX * 2;
uint8_t LogLine[LogLineCapacity];
bool LogOwn[LogLineCapacity];
volatile sig_atomic_t LogLength = 0; // cells in use
size_t LogColumn = 0;

// DOS colour numbers (blue bit 0, green bit 1, red bit 2) as ANSI colour numbers (red bit 0).
constexpr char AnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Set when a signal ends the program: the terminal is then written without blocking, and waited
// for only until this moment (CLOCK_MONOTONIC, milliseconds), so held output cannot hold the end.
volatile sig_atomic_t EndingOnSignal = 0;
int64_t EndDeadlineMs = 0;
constexpr int64_t EndWaitMs = 1000;

int64_t NowMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Contract: writes what it can of `length` bytes to a non-blocking `fd` before the deadline.
void WriteBefore(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t done = write(fd, bytes, length);
        if (done > 0) {
            bytes += done;
            length -= static_cast<size_t>(done);
            continue;
        }
        if (done < 0 && errno == EINTR) {
            continue;
        }
        const int64_t left = EndDeadlineMs - NowMs();
        if (done == 0 || errno != EAGAIN || left <= 0) {
            return;
        }
        struct pollfd p = {fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

// From the moment an ending signal is pending, the end must come soon: output held by Ctrl-S may
// hold it a moment, never longer. Only the program's own terminal descriptor is made
// non-blocking; a standard error shared with others is not.
void BeginEndingWrites() {
    if (EndingOnSignal) {
        return;
    }
    EndDeadlineMs = NowMs() + EndWaitMs;
    EndingOnSignal = 1;
    if (ConsoleIsTerminal && ConsoleFd != 2) {
        const int flags = fcntl(ConsoleFd, F_GETFL);
        if (flags >= 0) {
            fcntl(ConsoleFd, F_SETFL, flags | O_NONBLOCK);
        }
    }
}

// A console that cannot be written must not stop a copy: its failures are ignored.
void WriteAll(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        if (EndingOnSignal || EndingSignalPending()) {
            BeginEndingWrites();
            WriteBefore(fd, bytes, length);
            return;
        }
        const ssize_t done = write(fd, bytes, length);
        if (done < 0 && errno == EINTR) {
            continue; // a held terminal's write is ended by a signal: it is looked at again
        }
        if (done <= 0) {
            return;
        }
        bytes += done;
        length -= static_cast<size_t>(done);
    }
}

// The terminal's bytes not yet written; a signal handler may write them out, so the length grows
// only once the bytes below it are in place.
char Gathered[GatherCapacity];
volatile sig_atomic_t GatheredLength = 0;

void FlushGathered() {
    const size_t length = static_cast<size_t>(GatheredLength);
    if (length > 0) {
        WriteAll(ConsoleFd, Gathered, length);
        GatheredLength = 0;
    }
}

void Gather(const char* bytes, size_t length) {
    if (static_cast<size_t>(GatheredLength) + length > GatherCapacity) {
        FlushGathered();
    }
    if (length > GatherCapacity) {
        WriteAll(ConsoleFd, bytes, length);
        return;
    }
    memcpy(Gathered + GatheredLength, bytes, length);
    GatheredLength = static_cast<sig_atomic_t>(GatheredLength + static_cast<sig_atomic_t>(length));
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

size_t PutGlyph(uint8_t c, char* out) {
    if (c == 7 || c == 8 || c == 10 || c == 13) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    return Cp437ToUtf8(c, out);
}

// The most bytes PutOwnCharacter shows for one byte it takes.
constexpr size_t OwnShownMost = 4;

// One character of text shown as it is, from bytes[0] on (`length` > 0 of them left): printable
// ASCII, or a whole UTF-8 character that is no control and no unseen character, stands as it is;
// any other byte is shown as \xNN, so that no name can form a control or escape sequence, nor
// reorder or hide what the line shows. Returns the bytes taken; `out` gets what is shown (`shown`
// bytes, `cells` columns).
size_t PutOwnCharacter(const uint8_t* bytes, size_t length, char* out, size_t& shown,
                       size_t& cells) {
    const uint8_t lead = bytes[0];
    cells = 1;
    if (lead >= 0x20 && lead < 0x7F) {
        out[0] = static_cast<char>(lead);
        shown = 1;
        return 1;
    }
    size_t more = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
        // U+0080 to U+009F are controls: some terminals take U+009B as the start of a sequence.
        low = lead == 0xC2 ? 0xA0 : 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    bool whole = more > 0 && more < length;
    for (size_t i = 1; whole && i <= more; ++i) {
        whole = bytes[i] >= (i == 1 ? low : 0x80) && bytes[i] <= (i == 1 ? high : 0xBF);
    }
    if (whole) {
        uint32_t codePoint = lead & (0x3F >> more);
        for (size_t i = 1; i <= more; ++i) {
            codePoint = codePoint << 6 | (bytes[i] & 0x3F);
        }
        // Its bytes are then shown escaped one by one, as those of no character.
        whole = !IsUnseenCharacter(codePoint);
    }
    if (whole) {
        memcpy(out, bytes, more + 1);
        shown = more + 1;
        return more + 1;
    }
    static constexpr char Hex[] = "0123456789ABCDEF";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = Hex[lead >> 4];
    out[3] = Hex[lead & 0x0F];
    shown = 4;
    cells = 4;
    return 1;
}

bool InForeground() {
    return KeysAreTerminal && tcgetpgrp(KeysFd) == getpgrp();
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

void TrackColumns(const uint8_t* bytes, size_t length) {
    int column = Column;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        if (c == 13 || c == 10) {
            column = 0;
        } else if (c == 8) {
            column = column > 0 ? column - 1 : 0;
        } else if (c != 7) {
            column = (column + 1) % Columns;
        }
    }
    Column = column;
}

void LogEmitLine() {
    static char out[LogLineCapacity * OwnShownMost + 1];
    size_t end = static_cast<size_t>(LogLength);
    while (end > 0 && (LogLine[end - 1] == ' ' || LogLine[end - 1] == 0)) {
        --end;
    }
    size_t n = 0;
    for (size_t i = 0; i < end;) {
        if (!LogOwn[i]) {
            n += Cp437ToUtf8(LogLine[i++], out + n);
            continue;
        }
        size_t run = i;
        while (run < end && LogOwn[run]) {
            ++run;
        }
        size_t shown = 0;
        size_t cells = 0;
        i += PutOwnCharacter(LogLine + i, run - i, out + n, shown, cells);
        n += shown;
    }
    out[n++] = '\n';
    WriteAll(ConsoleFd, out, n);
    LogLength = 0;
    LogColumn = 0;
}

void LogPut(uint8_t c, bool own) {
    if (LogColumn >= LogLineCapacity) {
        return;
    }
    LogOwn[LogColumn] = own;
    LogLine[LogColumn++] = c;
    if (static_cast<sig_atomic_t>(LogColumn) > LogLength) {
        LogLength = static_cast<sig_atomic_t>(LogColumn);
    }
}

// The log keeps what the screen would show when a line ends: every in-place update lands in the
// line, and only its last state is written.
void LogWrite(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        if (c == 13) {
            LogColumn = 0;
        } else if (c == 10) {
            LogEmitLine();
        } else if (c == 8) {
            LogColumn = LogColumn > 0 ? LogColumn - 1 : 0;
        } else if (c != 7) {
            LogPut(c, false);
        }
    }
}

// Text shown as it is: each byte a cell of its own, shown as a whole when the line is written.
void LogWriteOwn(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        LogPut(bytes[i], true);
    }
}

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
    const int64_t deadline = NowMs() + InputAnswerWaitMs;
    for (;;) {
        if (PendingSignal() != 0) {
            return -1;
        }
        const int64_t left = deadline - NowMs();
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
    const int64_t until = NowMs() + AnswerMostMs;
    while (NowMs() < until && WaitForByte(fd, AnswerPauseMs)) {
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

// Text on the terminal in the attribute's colours: as glyphs, or (`own`) shown as it is.
void WriteShown(const uint8_t* bytes, size_t length, bool own) {
    static char out[ChunkBytes * OwnShownMost + 32];
    const uint8_t attribute = TextAttribute;
    const bool colour = UseColour && attribute != NormalAttribute;
    size_t done = 0;
    int column = Column;
    do {
        size_t n = colour ? PutColours(out, attribute) : 0;
        const size_t end = (length - done > ChunkBytes) ? done + ChunkBytes : length;
        while (done < end) {
            if (!own) {
                n += PutGlyph(bytes[done++], out + n);
                continue;
            }
            size_t shown = 0;
            size_t cells = 0;
            done += PutOwnCharacter(bytes + done, length - done, out + n, shown, cells);
            n += shown;
            column = static_cast<int>((static_cast<size_t>(column) + cells) %
                                      static_cast<size_t>(Columns));
        }
        if (colour) {
            for (char c : ColourReset) {
                if (c != '\0') {
                    out[n++] = c;
                }
            }
            ColourWritten = 1;
        }
        Gather(out, n);
    } while (done < length);
    if (own) {
        Column = column;
    } else {
        TrackColumns(bytes, length);
    }
}

} // namespace

void TerminalStart() {
    ConsoleIsTerminal = isatty(2) == 1;
    if (ConsoleIsTerminal) {
        const int own = open("/proc/self/fd/2", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (own >= 0 && isatty(own) == 1) {
            ConsoleFd = own;
        } else if (own >= 0) {
            close(own);
        }
    }
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    KeysAreTerminal = tty >= 0 && isatty(tty) == 1;
    if (KeysAreTerminal) {
        KeysFd = tty;
    } else if (tty >= 0) {
        close(tty);
    }
    const char* noColour = getenv("NO_COLOR");
    UseColour = ConsoleIsTerminal && (noColour == nullptr || noColour[0] == '\0');
    struct winsize size = {};
    if (ConsoleIsTerminal && ioctl(ConsoleFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        Columns = size.ws_col;
    }
    if (KeysAreTerminal && tcgetattr(KeysFd, &OriginalModes) == 0) {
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

void TerminalSetAttribute(uint8_t attribute) {
    TextAttribute = attribute;
}

uint8_t TerminalAttribute() {
    return TextAttribute;
}

void TerminalWrite(const uint8_t* bytes, size_t length) {
    if (!ConsoleIsTerminal) {
        LogWrite(bytes, length);
        return;
    }
    WriteShown(bytes, length, false);
}

void TerminalWriteOwn(const uint8_t* bytes, size_t length) {
    if (!ConsoleIsTerminal) {
        LogWriteOwn(bytes, length);
        return;
    }
    WriteShown(bytes, length, true);
}

bool TerminalAtLineStart() {
    return ConsoleIsTerminal ? Column == 0 : LogLength == 0;
}

void TerminalBeforeStandardOutput() {
    FlushGathered();
    if (!ConsoleIsTerminal && LogLength > 0) {
        LogEmitLine();
    }
}

void TerminalFlush() {
    FlushGathered();
}

KeyAnswer TerminalKeyAnswer() {
    if (!KeysAreTerminal) {
        return KeyAnswer::FromInput;
    }
    if (!ConsoleIsTerminal || !ModesSaved) {
        return KeyAnswer::NoTerminal;
    }
    return InForeground() ? KeyAnswer::Possible : KeyAnswer::Background;
}

int TerminalReadKey() {
    const KeyAnswer answer = TerminalKeyAnswer();
    if (answer == KeyAnswer::FromInput) {
        return ReadInputAnswer();
    }
    if (answer != KeyAnswer::Possible) {
        return 0;
    }
    WantModes(&KeyModes);
    int key = ReadByte(KeysFd);
    if (key == 256) {
        key = 0;
    } else if (key == 0x1B) {
        key = FinishEscape(KeysFd);
    } else if (key >= 0xC0) {
        key = FinishUtf8(KeysFd, key);
    }
    if (key >= 0) {
        DropRestOfAnswer(KeysFd);
    }
    WantModes(&RunningModes);
    return key;
}

void TerminalDiscardKeys() {
    if (ModesSaved && InForeground()) {
        tcflush(KeysFd, TCIFLUSH);
        // A Ctrl-Q typed after a Ctrl-S may be among the keys dropped: output is let go again, so
        // the last lines can never wait for a key that is gone.
        tcflow(KeysFd, TCOON);
    }
}

void TerminalSetFarewell(const uint8_t* text, size_t length) {
    FarewellLength = 0;
    if (length == 0) {
        return;
    }
    // The farewell names a file: shown as it is, and, as any control byte, a line end inside it
    // is shown escaped, so that it stays one line.
    size_t n = 0;
    for (size_t i = 0; i < length && n + OwnShownMost + 2 <= FarewellCapacity;) {
        size_t shown = 0;
        size_t cells = 0;
        i += PutOwnCharacter(text + i, length - i, Farewell + n, shown, cells);
        n += shown;
    }
    Farewell[n++] = '\r';
    Farewell[n++] = '\n';
    FarewellLength = static_cast<sig_atomic_t>(n);
}

void TerminalLineEnded() {
    Column = 0;
}

void TerminalFinish(bool failed) {
    // Only async-signal-safe calls. Marked done only at the end: a signal that lands half way does
    // the whole finish again.
    if (Finished) {
        return;
    }
    FlushGathered();
    if (ColourWritten) {
        WriteAll(ConsoleFd, ColourReset, sizeof ColourReset - 1);
    }
    if (ConsoleIsTerminal && Column != 0) {
        WriteAll(ConsoleFd, "\r\n", 2);
        Column = 0;
    }
    if (!ConsoleIsTerminal && LogLength > 0) {
        LogEmitLine();
    }
    if (failed && FarewellLength > 0) {
        if (ConsoleIsTerminal) {
            WriteAll(ConsoleFd, Farewell, static_cast<size_t>(FarewellLength));
        } else {
            // A log line ends in LF alone.
            WriteAll(ConsoleFd, Farewell, static_cast<size_t>(FarewellLength) - 2);
            WriteAll(ConsoleFd, "\n", 1);
        }
    }
    if (ModesChanged) {
        ApplyModes(OriginalModes);
        ModesChanged = 0;
    }
    Finished = 1;
}

void TerminalSuspend() {
    if (ModesChanged) {
        ApplyModes(OriginalModes);
        ModesChanged = 0;
    }
}

void TerminalResume() {
    const struct termios* wanted = WantedModes;
    if (!Finished && ModesSaved && wanted != nullptr && InForeground()) {
        ApplyModes(*wanted);
        ModesChanged = 1;
    }
}
