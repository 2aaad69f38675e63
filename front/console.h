#pragma once
// The console as the program sees it: write operations made of fields, shown when the operation
// ends, and one key read without echo. Ctrl-Break takes effect at the end of a write operation or
// of a key read, never half way through anything else.
#include <cstdint>
#include <string_view>

// Colour of every character written: bits 0-3 foreground, 4-6 background, 7 blink.
extern uint8_t TextAttribute;

// Start-up of the console and of the handlers for Ctrl-Break and the other events.
void ConsoleStart();

// Sets the background colour bits of TextAttribute to the low three bits of `colour`.
void SetBackground(uint8_t colour);

// Fields of the current write operation, in the order written.
void PutText(std::string_view text, int width = 0);
void PutChar(char character, int width = 1);
void PutInteger(int32_t value, int width);
void PutPercent(double value);
void PutLineEnd();
// Moves the cursor `count` columns left without erasing.
void PutBackspaces(int count);
// Blanks the `count` cells left of the cursor and leaves the cursor on the first of them.
void PutErase(int count);

// Ends the write operation, then a pending Ctrl-Break is acted on. Its text is gathered: it is on
// the screen by the next drive request, key wait or way out.
void EndWrite();

// Puts every text gathered so far on the screen: before each drive request, each key wait and
// every way out.
void ShowPendingConsole();

// The line shown last when the program ends with a failure, a break or a signal; empty: none.
void SetFarewellLine(std::string_view text);

// One write operation each.
void WriteText(std::string_view text);
void WriteLine(std::string_view text);

// Waits for one key and returns its character code without showing it; 0 for a function or
// cursor key. A pending Ctrl-Break is acted on before it returns.
uint8_t ReadOneKey();
