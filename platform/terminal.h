#pragma once
// The console: the controlling terminal when there is one, standard error otherwise. The only place
// that knows about terminal modes and colour sequences.
#include <cstddef>
#include <cstdint>

// Chooses the console and keys device, saves the terminal's modes and turns off its echo, so that
// keys typed during a copy neither show nor break the in-place progress line.
void TerminalStart();

// Writes `length` bytes as one write operation: one write(2) for any text of ordinary size, each
// byte shown as its glyph except BEL, BS, LF and CR, wrapped in the colours of `attribute` on a
// terminal.
void TerminalWrite(const uint8_t* bytes, size_t length, uint8_t attribute);

// Waits for one key without echo. Returns its character code (0 for a key that sends an escape
// sequence, which is consumed whole; 0 at the end of input), or -1 when a SIGINT ended the wait.
int TerminalReadKey();

// Discards keys typed but not yet read.
void TerminalDiscardKeys();

// Puts the terminal's modes and colours back as TerminalStart found them. Safe in a signal handler.
void TerminalRestore();
