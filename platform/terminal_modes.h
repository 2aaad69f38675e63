#pragma once
// The terminal the keys come from (the controlling terminal, /dev/tty) and its modes under job
// control: echo off while the program runs in its foreground, raw keys during a key wait, the
// modes it had back whenever the program stops (Ctrl-Z) or ends. Modes are changed only while the
// program owns the terminal's foreground, and changing them never stops the program.
#include <termios.h>

// Opens the controlling terminal, if there is one, saves its modes and, in its foreground, turns
// off its echo, so that keys typed during a copy neither show nor break the in-place progress line.
void TerminalModesStart();

// The controlling terminal's descriptor, or -1 when the program has none.
int KeysDescriptor();
// True when the modes were saved: the program can give them back, and so may change them.
bool ModesKept();
// True when the program is in the controlling terminal's foreground.
bool KeysInForeground();

// The modes of a key wait (one key at a time, no echo, Ctrl-C as a key), and those of the rest of
// the run (no echo).
void ModesForKeyWait();
void ModesForRunning();

// The modes the terminal had at the start, for good: on every way out. Safe in a signal handler.
void ModesGiveBack();

// Ctrl-Z and the continue after it: the terminal's own modes back while stopped, ours again when
// the program is once more in the foreground. Safe in a signal handler.
void TerminalSuspend();
void TerminalResume();
