#pragma once
// Messages on standard error, one line each: "qivtool: NAME: reason". The name and the reason are
// both shown through ShownText, so names inside the reason are given raw.
#include <string>

// "qivtool: NAME: REASON" and a line end, both escaped as they are shown: the line Complain writes,
// for a command that gathers its messages before it writes them.
std::string ComplaintLine(const char* name, const std::string& reason);

// `reason` is a printf format. Returns the reason as given (not escaped), for reports that repeat
// it.
std::string Complain(const char* name, const char* reason, ...)
    __attribute__((format(printf, 2, 3)));

// The reason is the system's text for `error` (an errno value).
std::string ComplainErrno(const char* name, int error);

// A drive another program is writing (a diskqiv /FD, through any path to the same disk): no
// command reads it meanwhile.
void ComplainOfDriveBeingWritten(const char* drive);
