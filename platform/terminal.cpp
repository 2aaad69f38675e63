// The console on standard error: screen or log, cursor, colours, farewell (terminal.h).
#include "platform/terminal.h"

#include "platform/console_log.h"
#include "platform/gathered_output.h"
#include "platform/terminal_modes.h"
#include "platform/text_rendering.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The colour attribute of every character written: a terminal cell's cannot be read back, so the
// start value stands for the screen's normal colours.
uint8_t TextAttribute = NormalAttribute;

bool ConsoleIsTerminal = false;
bool UseColour = false;
volatile sig_atomic_t ColourWritten = 0;
volatile sig_atomic_t Finished = 0;

// Where the cursor stands on a terminal, counted from 0, so that a way out can end the line.
int Columns = 80;
volatile sig_atomic_t Column = 0;

// The farewell, as the bytes that reach the console: the line as it is shown, then CR LF.
constexpr size_t FarewellCapacity = (PATH_MAX + 128) * ShownMostPerByte;
char Farewell[FarewellCapacity];
volatile sig_atomic_t FarewellLength = 0;

// Text on the terminal, rendered a chunk at a time into what is gathered.
void WriteShown(const uint8_t* bytes, size_t length, TextKind kind) {
    static char out[RenderedChunkCapacity];
    const uint8_t attribute = UseColour ? TextAttribute : NormalAttribute;
    int column = Column;
    size_t done = 0;
    do {
        const RenderedChunk chunk =
            RenderChunk(bytes + done, length - done, kind, attribute, Columns, column, out);
        Gather(out, chunk.Length);
        if (attribute != NormalAttribute) {
            ColourWritten = 1;
        }
        done += chunk.Taken;
    } while (done < length);
    Column = column;
}

} // namespace

void TerminalStart() {
    ConsoleIsTerminal = isatty(2) == 1;
    int console = 2;
    if (ConsoleIsTerminal) {
        // A description of its own, so that only ours is ever made non-blocking.
        const int own = open("/proc/self/fd/2", O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (own >= 0 && isatty(own) == 1) {
            console = own;
        } else if (own >= 0) {
            close(own);
        }
    }
    GatheredOutputStart(console);
    TerminalModesStart();
    const char* noColour = getenv("NO_COLOR");
    UseColour = ConsoleIsTerminal && (noColour == nullptr || noColour[0] == '\0');
    struct winsize size = {};
    if (ConsoleIsTerminal && ioctl(console, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        Columns = size.ws_col;
    }
}

bool TerminalIsConsole() {
    return ConsoleIsTerminal;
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
    WriteShown(bytes, length, TextKind::Glyphs);
}

void TerminalWriteOwn(const uint8_t* bytes, size_t length) {
    if (!ConsoleIsTerminal) {
        LogWriteOwn(bytes, length);
        return;
    }
    WriteShown(bytes, length, TextKind::Own);
}

bool TerminalAtLineStart() {
    return ConsoleIsTerminal ? Column == 0 : !LogLineBegun();
}

void TerminalBeforeStandardOutput() {
    FlushGathered();
    if (!ConsoleIsTerminal && LogLineBegun()) {
        LogEndLine();
    }
}

void TerminalFlush() {
    FlushGathered();
}

void TerminalSetFarewell(const uint8_t* text, size_t length) {
    FarewellLength = 0;
    if (length == 0) {
        return;
    }
    size_t n = RenderOwnText(text, length, Farewell, FarewellCapacity - 2);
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
        ConsoleWriteNow(ColourReset, sizeof ColourReset - 1);
    }
    if (ConsoleIsTerminal && Column != 0) {
        ConsoleWriteNow("\r\n", 2);
        Column = 0;
    }
    if (!ConsoleIsTerminal && LogLineBegun()) {
        LogEndLine();
    }
    if (failed && FarewellLength > 0) {
        if (ConsoleIsTerminal) {
            ConsoleWriteNow(Farewell, static_cast<size_t>(FarewellLength));
        } else {
            // A log line ends in LF alone.
            ConsoleWriteNow(Farewell, static_cast<size_t>(FarewellLength) - 2);
            ConsoleWriteNow("\n", 1);
        }
    }
    ModesGiveBack();
    Finished = 1;
}
