// A non-terminal's log of the screen, each line once as it ended (console_log.h).
#include "platform/console_log.h"

#include "platform/gathered_output.h"
#include "platform/text_rendering.h"

#include <climits>
#include <csignal>

namespace {

// The line being built, as the screen would show it; LogOwn marks the cells of own text.
constexpr size_t LogLineCapacity = PATH_MAX * 2;
uint8_t LogLine[LogLineCapacity];
bool LogOwn[LogLineCapacity];
volatile sig_atomic_t LogLength = 0; // cells in use
size_t LogColumn = 0;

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

} // namespace

void LogEndLine() {
    static char out[LogLineCapacity * ShownMostPerByte + 1];
    const size_t n = RenderLogLine(LogLine, LogOwn, static_cast<size_t>(LogLength), out);
    ConsoleWriteNow(out, n);
    LogLength = 0;
    LogColumn = 0;
}

// Every in-place update lands in the line, and only its last state is written.
void LogWrite(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = bytes[i];
        if (c == 13) {
            LogColumn = 0;
        } else if (c == 10) {
            LogEndLine();
        } else if (c == 8) {
            LogColumn = LogColumn > 0 ? LogColumn - 1 : 0;
        } else if (c != 7) {
            LogPut(c, false);
        }
    }
}

void LogWriteOwn(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        LogPut(bytes[i], true);
    }
}

bool LogLineBegun() {
    return LogLength > 0;
}
