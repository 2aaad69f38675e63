#pragma once
// The console where standard error is no terminal (a file, a pipe, cron's mail): a log of what the
// screen showed, each line written once as it stood when it ended. An in-place progress line, which
// a screen shows rewritten thousands of times, is one line with its last values.
#include <cstddef>
#include <cstdint>

// The screen's bytes into the line being built: CR goes back to its start, BS one cell left, LF
// writes it; BEL shows nothing.
void LogWrite(const uint8_t* bytes, size_t length);
// Own text (shown as it is, escaped where it must be): each byte a cell, shown when the line is.
void LogWriteOwn(const uint8_t* bytes, size_t length);

// True when a line is begun and not yet written.
bool LogLineBegun();

// Writes the line begun, as it stands, with its line end. Safe in a signal handler.
void LogEndLine();
