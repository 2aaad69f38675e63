#pragma once
// The console: standard error, the screen where that is a terminal and a log where it is not (a
// file, a pipe). Where the cursor stands, the colours of what is written next, and the order of a
// way out: what was gathered, the colours reset, the line ended, the farewell line, the terminal's
// modes given back.
#include <cstddef>
#include <cstdint>

// Chooses the console, and starts the keys' terminal (its modes saved, its echo off while the
// program is in its foreground).
void TerminalStart();

// True when the console is a terminal, someone's screen; false when it is a log.
bool TerminalIsConsole();

// The colour attribute of what is written next: bits 0-3 foreground, 4-6 background, 7 blink.
// It starts as 0x07, which stands for the terminal's own colours.
void TerminalSetAttribute(uint8_t attribute);
uint8_t TerminalAttribute();

// Takes `length` bytes, each shown as its glyph except BEL, BS, LF and CR; on a terminal, an
// attribute other than the screen's normal 0x07 is shown as colours around the text. The text is
// gathered, and reaches the terminal at the next TerminalFlush (or when a copy writes far more
// than it ever does between two drive requests).
void TerminalWrite(const uint8_t* bytes, size_t length);
// Text that is the system's own (a path's bytes, the system's words), shown as it is: UTF-8 as
// given, while every control byte, C1 control, unseen character (one that reorders or hides the
// line) and byte that is no UTF-8 is shown as \xNN, so that no name can form an escape sequence.
// In colours as TerminalWrite's.
void TerminalWriteOwn(const uint8_t* bytes, size_t length);

// True when the cursor stands at the start of a line (in a log: no line is begun).
bool TerminalAtLineStart();

// Standard output is written next: what was gathered is shown, and a log's unfinished line is
// written as it stands, so that a file taking both streams has them in the order of the screen.
void TerminalBeforeStandardOutput();

// Puts everything gathered on the terminal in one write(2). Called before each drive request,
// before each key wait and on every way out, so that the screen is then what the program wrote.
void TerminalFlush();

// The line shown last on a way out that is a failure (one line, without its line end), shown as it
// is, as TerminalWriteOwn shows text; length 0 takes it back. Made ready here, so that a signal
// handler only has to write it.
void TerminalSetFarewell(const uint8_t* text, size_t length);

// Standard output shares the screen and ended the console's line (the run-time failure report).
void TerminalLineEnded();

// The end of every way out: what was gathered shown, colours reset, an unfinished line on a
// terminal ended, the farewell line after a failure, and the terminal's modes as TerminalStart
// found them. Idempotent. While an ending signal is pending, a terminal whose output is held
// (Ctrl-S) is waited for a second at most; what cannot be written by then is left unwritten.
void TerminalFinish(bool failed);
