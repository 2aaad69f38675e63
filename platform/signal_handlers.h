#pragma once
// The handlers of Ctrl-Break and the other asynchronous events. They only record (platform/signals)
// or give back what the program changed outside itself; the program's one flow of control acts on
// what they recorded at the points it chooses, so that a copy can keep what it has read before it
// ends.

// Installs the handlers: SIGINT (Ctrl-Break), SIGTERM, SIGHUP and SIGQUIT are recorded; SIGTSTP
// gives the terminal back before the stop and SIGCONT takes it again when the program is back in
// the foreground. SIGXFSZ and SIGPIPE are ignored, so a file-size limit or a closed pipe becomes
// a failed write instead of a sudden death; SIGTTOU and SIGTTIN are ignored, so a program in the
// background runs to its end. Every other signal whose default action ends the process (SIGUSR1,
// SIGALRM, SIGXCPU, the real-time ones, a fault) first gives back what the program changed
// outside itself, the floppy driver's settings and the terminal, and then ends it as it would
// have. A signal that was ignored when the program started stays ignored (nohup, a background
// job of a shell without job control).
void SignalsStart();

// Puts back the dispositions that SignalsStart replaced.
void SignalsStop();
