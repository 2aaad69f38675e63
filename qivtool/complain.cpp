#include "qivtool/complain.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void Complain(const char* name, const char* reason, ...) {
    fprintf(stderr, "qivtool: %s: ", name);
    va_list arguments;
    va_start(arguments, reason);
    vfprintf(stderr, reason, arguments);
    va_end(arguments);
    fputc('\n', stderr);
}

void ComplainErrno(const char* name, int error) {
    Complain(name, "%s", strerror(error));
}
