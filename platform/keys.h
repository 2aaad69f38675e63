#pragma once
// Keys: one at a time from the controlling terminal alone, never from standard input while there is
// one; a script without a terminal answers with a byte on standard input. A recorded signal ends
// every wait for a key at once.
#include <cstdint>

// Whether a key can answer a question now: someone sees the question on the terminal (the
// console is one) and can type on the terminal the keys come from, the program being in its
// foreground.
enum class KeyAnswer : uint8_t {
    Possible,
    FromInput,  // no controlling terminal: a byte on standard input answers, if one comes at once
    NoTerminal, // the console is a log of a terminal's run, or nothing answered from the input
    Background, // the terminal's foreground belongs to another job
};
KeyAnswer TerminalKeyAnswer();

// Waits for one key from the terminal without echo. Returns its character code (0 for a key that
// sends an escape sequence, which is consumed whole; 0 at once where TerminalKeyAnswer says no key
// can come), or -1 when a recorded signal ended the wait. The rest of what is typed with the key,
// up to a pause or a line end, is dropped. Without a controlling terminal the key is one byte of
// standard input, waited for a moment only: 0 at its end, or when nothing has come by then.
int TerminalReadKey();

// What TerminalKeyWithin gives besides a key's character code.
constexpr int KeyNone = 0;         // no key came in time
constexpr int KeyBreak = -1;       // a recorded signal ended the wait
constexpr int KeyInputEnded = -2;  // the keys' input is at its end (a script's, closed)
constexpr int KeyNoneCanCome = -3; // no key can answer now (TerminalKeyAnswer says why)

// A key if one comes within `milliseconds`, for a program that waits on something else between
// keys: every key counts on its own (nothing typed with it is dropped). Ctrl-C typed during the
// wait is the break it is. Without a controlling terminal, a byte of standard input.
int TerminalKeyWithin(int milliseconds);

// A line typed on the terminal, echoed as it is typed, Backspace taking back the last character;
// ended by Enter. At most `capacity - 1` bytes are kept. Without a controlling terminal, a line
// of standard input. Returns the bytes kept, or a KeyBreak or KeyInputEnded.
int TerminalReadLine(char* line, int capacity);

// Discards keys typed but not yet read.
void TerminalDiscardKeys();
