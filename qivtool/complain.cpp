// qivtool's messages on standard error, each name and reason escaped as it is shown.
#include "qivtool/complain.h"

#include "qivtool/shown_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

std::string ComplaintLine(const char* name, const std::string& reason) {
    // The reason may carry a name too (a raw file, an output file): it is shown the same way.
    return "qivtool: " + ShownName(name) + ": " + ShownText(reason) + "\n";
}

std::string Complain(const char* name, const char* reason, ...) {
    va_list arguments;
    va_start(arguments, reason);
    va_list again;
    va_copy(again, arguments);
    const int length = vsnprintf(nullptr, 0, reason, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    vsnprintf(text.data(), text.size() + 1, reason, again);
    va_end(again);
    fputs(ComplaintLine(name, text).c_str(), stderr);
    return text;
}

std::string ComplainErrno(const char* name, int error) {
    return Complain(name, "%s", strerror(error));
}

void ComplainOfDriveBeingWritten(const char* drive) {
    Complain(drive, "being written by another program (diskqiv /FD); try again when it has ended");
}
