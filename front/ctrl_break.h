#pragma once
// Where Ctrl-Break and the ending signals take effect: at the end of each console write operation,
// and at the points a copy chooses. The program ends there, never half way through a write.
#include <string_view>

// Ends the write operation, then acts on a signal recorded meanwhile (ActOnSignal). Its text is
// gathered: it is on the screen by the next drive request, key wait or way out.
void EndWrite();

// Ends the program when a signal is pending: Ctrl-Break drops the keys typed, "^C" ends the
// line, and the status is 255; SIGTERM, SIGHUP and SIGQUIT end it with 128 + the signal.
void ActOnSignal();

// One write operation.
void WriteLine(std::string_view text);
