#pragma once
// Ctrl-Break and the other asynchronous events. The handlers only record or restore; the program's
// one flow of control acts on a break at the points it chooses.

// Installs the handlers: SIGINT records a break; SIGTERM, SIGHUP and SIGQUIT restore the terminal
// and end the process with status 128 + the signal; SIGTSTP gives the terminal back before the
// stop and SIGCONT takes it again when the program is back in the foreground. SIGXFSZ and SIGPIPE
// are ignored, so a file-size limit or a closed pipe becomes a failed write instead of a sudden
// death; SIGTTOU and SIGTTIN are ignored, so a program in the background runs to its end.
void SignalsStart();

// Puts back the dispositions that SignalsStart replaced.
void SignalsStop();

// True when a SIGINT has arrived since the last ClearBreakSignal.
bool BreakSignalled();
void ClearBreakSignal();
