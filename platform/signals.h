#pragma once
// Ctrl-Break and the other signals the program ends on, as recorded and not yet acted on. The
// handlers only record; the program's one flow of control acts on what they recorded at the
// points it chooses, so that a copy can keep what it has read before it ends.

// The signal recorded and not yet acted on, or 0. An ending signal (SIGTERM, SIGHUP, SIGQUIT)
// takes the place of a SIGINT recorded before it.
int PendingSignal();
// True when a SIGTERM, SIGHUP or SIGQUIT is pending: nothing may then wait on the terminal long.
bool EndingSignalPending();
void ClearPendingSignal();

// From a handler: `signal` is recorded, unless an ending signal is recorded already.
void RecordSignal(int signal);
// From the handler of a signal that ends the process at once: recorded over any other, as an
// ending one, so that nothing waits on the terminal long while the program gives back what it
// changed.
void RecordEndingSignal(int signal);
