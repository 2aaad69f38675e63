// The points where Ctrl-Break and the ending signals end the program (ctrl_break.h).
#include "front/ctrl_break.h"

#include "front/console.h"
#include "front/ending.h"
#include "platform/keys.h"
#include "platform/signals.h"

#include <csignal>

void ActOnSignal() {
    const int signal = PendingSignal();
    if (signal == 0) {
        return;
    }
    if (signal != SIGINT) {
        EndProgram(128 + signal);
    }
    ClearPendingSignal();
    TerminalDiscardKeys();
    PutText("^C");
    PutLineEnd();
    EndProgram(255);
}

void EndWrite() {
    ActOnSignal();
}

void WriteLine(std::string_view text) {
    PutText(text);
    PutLineEnd();
    EndWrite();
}
