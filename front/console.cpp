// The console's write operations of fields, and its one key (console.h).
#include "front/console.h"

#include "front/fields.h"
#include "platform/keys.h"
#include "platform/signals.h"
#include "platform/terminal.h"

#include <cstddef>

namespace {

void PutBytes(std::string_view text) {
    TerminalWrite(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Any byte but a space is written as backspaces. The run goes out in pieces no longer than the
// constant text: 40 spaces as 32 and 8.
void PutRepeated(char byte, size_t count) {
    static constexpr std::string_view Spaces = "                                ";
    static constexpr std::string_view Backspaces = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";
    const std::string_view run = byte == ' ' ? Spaces : Backspaces;
    while (count > 0) {
        const size_t now = count < run.size() ? count : run.size();
        PutBytes(run.substr(0, now));
        count -= now;
    }
}

} // namespace

void ConsoleStart() {
    TerminalStart();
    // A terminal's cell colours cannot be read back: 0x07 stands for the screen's normal colours.
    TerminalSetAttribute(0x07);
}

void SetBackground(uint8_t colour) {
    const uint8_t attribute = TerminalAttribute();
    // 0x8F keeps the foreground bits and the top bit; the colour goes into bits 4 to 6. Colour 1
    // turns 0x07 into 0x17, and so does colour 9.
    TerminalSetAttribute(static_cast<uint8_t>((attribute & 0x8F) | ((colour & 0x07) << 4)));
}

void PutText(std::string_view text, int width) {
    // The padding goes first, so fields are right-aligned. The length is counted in bytes.
    PutRepeated(' ', PaddingFor(text.size(), width));
    PutBytes(text);
}

void PutChar(char character, int width) {
    PutRepeated(' ', PaddingFor(1, width));
    PutBytes(std::string_view(&character, 1));
}

void PutInteger(int32_t value, int width) {
    PutText(IntegerDigits(value).View(), width);
}

void PutPercent(double value) {
    PutText(PercentDigits(value).View(), PercentWidth);
}

void PutLineEnd() {
    PutBytes("\r\n");
}

void PutOwnText(std::string_view text) {
    TerminalWriteOwn(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void PutLineStart() {
    if (!TerminalAtLineStart()) {
        PutLineEnd();
    }
}

void PutBackspaces(int count) {
    // A negative count becomes 0 here, since the cast would turn it into a huge size_t.
    PutRepeated('\b', count > 0 ? static_cast<size_t>(count) : 0);
}

void PutErase(int count) {
    for (int i = 0; i < count; ++i) {
        // Steps left, overwrites the cell with a space and steps left again, as a backspace alone
        // moves without erasing. A count of 0 or less writes nothing.
        PutBytes("\b \b");
    }
}

void SetFarewellLine(std::string_view text) {
    TerminalSetFarewell(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void ShowPendingConsole() {
    TerminalFlush();
}

int ReadOneKey() {
    // Gathered text must be shown before the wait, or the user would face a question not yet on
    // the screen.
    ShowPendingConsole();
    const int key = TerminalReadKey();
    // The signal is checked after the read, so one that came during the wait outranks the key,
    // which is then dropped.
    return PendingSignal() != 0 ? -1 : key;
}
