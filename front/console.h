#pragma once
// The console as the program sees it: write operations made of fields, and one key read without
// echo. A signal takes effect at the end of a write operation (front/ctrl_break) or of a key read,
// never half way through anything else; during a copy, at the points the copy chooses.
#include <cstdint>
#include <string_view>

// Start-up of the console: the terminal, its colours.
void ConsoleStart();

// Sets the background colour bits of the text attribute to the low three bits of `colour`.
void SetBackground(uint8_t colour);

// Fields of the current write operation, in the order written.
void PutText(std::string_view text, int width = 0);
void PutChar(char character, int width = 1);
void PutInteger(int32_t value, int width);
void PutPercent(double value);
void PutLineEnd();
// Text that is Linux's own, not the screen's (a path's bytes, the system's words): shown as it is,
// UTF-8 as given, and every control byte, unseen character or byte that is no UTF-8 as \xNN.
void PutOwnText(std::string_view text);
// Ends the line being written, unless the cursor stands at the start of one.
void PutLineStart();
// Moves the cursor `count` columns left without erasing.
void PutBackspaces(int count);
// Blanks the `count` cells left of the cursor and leaves the cursor on the first of them.
void PutErase(int count);

// Puts every text gathered so far on the screen: before each drive request, each key wait and
// every way out.
void ShowPendingConsole();

// The line shown last when the program ends with a failure, a break or a signal; empty: none.
void SetFarewellLine(std::string_view text);

// Waits for one key without showing it. The character code (0 for a function or cursor key), or
// -1 when a signal ended the wait or arrived with the key; the signal is not acted on here but by
// the copy, at its own point.
int ReadOneKey();
