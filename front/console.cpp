#include "front/console.h"

#include "front/ending.h"
#include "front/fields.h"
#include "platform/signals.h"
#include "platform/terminal.h"

#include <cstddef>

uint8_t TextAttribute = 0x07;

namespace {

constexpr size_t PendingBytes = 4096;
uint8_t Pending[PendingBytes];
size_t PendingLength = 0;

void ShowPending() {
    if (PendingLength > 0) {
        TerminalWrite(Pending, PendingLength, TextAttribute);
        PendingLength = 0;
    }
}

void PutByte(uint8_t byte) {
    if (PendingLength == PendingBytes) {
        ShowPending(); // only a text larger than any the program writes gets here
    }
    Pending[PendingLength++] = byte;
}

void PutRepeated(uint8_t byte, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        PutByte(byte);
    }
}

void PutBytes(std::string_view text) {
    for (char c : text) {
        PutByte(static_cast<uint8_t>(c));
    }
}

// Ctrl-Break: the keys typed are dropped, "^C" ends the line, and the program ends with 255.
void ActOnBreak() {
    if (!BreakSignalled()) {
        return;
    }
    ClearBreakSignal();
    TerminalDiscardKeys();
    static const uint8_t Caret[] = {'^', 'C', 13, 10};
    TerminalWrite(Caret, sizeof Caret, TextAttribute);
    EndProgram(255);
}

} // namespace

void ConsoleStart() {
    SignalsStart();
    TerminalStart();
    // A terminal's cell colours cannot be read back: 0x07 stands for the screen's normal colours.
    TextAttribute = 0x07;
    ClearBreakSignal();
}

void SetBackground(uint8_t colour) {
    TextAttribute = static_cast<uint8_t>((TextAttribute & 0x8F) | ((colour & 0x07) << 4));
}

void PutText(std::string_view text, int width) {
    PutRepeated(' ', PaddingFor(text.size(), width));
    PutBytes(text);
}

void PutChar(char character, int width) {
    PutRepeated(' ', PaddingFor(1, width));
    PutByte(static_cast<uint8_t>(character));
}

void PutInteger(int32_t value, int width) {
    PutText(IntegerDigits(value).View(), width);
}

void PutPercent(double value) {
    PutText(PercentDigits(value).View(), PercentWidth);
}

void PutLineEnd() {
    PutByte(13);
    PutByte(10);
}

void PutBackspaces(int count) {
    PutRepeated(8, count > 0 ? static_cast<size_t>(count) : 0);
}

void PutErase(int count) {
    for (int i = 0; i < count; ++i) {
        PutByte(8);
        PutByte(' ');
        PutByte(8);
    }
}

void SetFarewellLine(std::string_view text) {
    TerminalSetFarewell(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void ShowPendingConsole() {
    ShowPending();
    TerminalFlush();
}

void EndWrite() {
    ShowPending();
    ActOnBreak();
}

void WriteText(std::string_view text) {
    PutText(text);
    EndWrite();
}

void WriteLine(std::string_view text) {
    PutText(text);
    PutLineEnd();
    EndWrite();
}

uint8_t ReadOneKey() {
    ShowPendingConsole();
    const int key = TerminalReadKey();
    ActOnBreak();
    // A key read interrupted by anything but a break cannot happen; treat it as a key without code.
    return key < 0 ? 0 : static_cast<uint8_t>(key);
}
