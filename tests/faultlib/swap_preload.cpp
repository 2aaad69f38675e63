// libqivswap.so, preloaded into diskqiv: at the first open of one path for writing, another file
// (or a symbolic link) is put in that path's place for the open alone, as a program racing the
// check before the open could, and the path's own file is put back as soon as the open has
// returned. What the program opened is then the planted file, though every look at the name before
// and after finds its own. No allocation, no C++ runtime: it runs inside the program, under any
// sanitizer.
#include "fault_environment.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using FortifiedOpenFn = int (*)(const char*, int);

bool Planted = false;
OpenFn RealOpen = nullptr;
OpenFn RealOpen64 = nullptr;
FortifiedOpenFn RealOpen2 = nullptr;
FortifiedOpenFn RealOpen64_2 = nullptr;

// The planted file goes in, the real open is made, and the names are put back as they were.
template <class Open> int OpenWithPlant(const char* path, int flags, Open open) {
    const char* target = getenv(QIV_SWAP_PATH_VARIABLE);
    const char* plant = getenv(QIV_SWAP_FILE_VARIABLE);
    const char* aside = getenv(QIV_SWAP_ASIDE_VARIABLE);
    const bool writes = (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
    if (Planted || !writes || target == nullptr || plant == nullptr || aside == nullptr ||
        strcmp(path, target) != 0) {
        return open();
    }
    Planted = true;
    if (rename(target, aside) != 0) {
        return open();
    }
    if (rename(plant, target) != 0) {
        rename(aside, target);
        return open();
    }
    const int fd = open();
    const int saved = errno;
    rename(target, plant);
    rename(aside, target);
    // Said once it is done, so that a test knows the open it guards against happened.
    const char* log = getenv(QIV_SWAP_LOG_VARIABLE);
    if (log != nullptr) {
        // Through this library's own open, which plants nothing more.
        const int marked = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (marked >= 0) {
            if (write(marked, "planted\n", 8) < 0) {
                // Nothing to do: the test then sees no plant and says so.
            }
            close(marked);
        }
    }
    errno = saved;
    return fd;
}

template <class Fn> Fn Next(Fn& real, const char* name) {
    if (real == nullptr) {
        real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    }
    return real;
}

int ModeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, int) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = ModeOf(flags, arguments);
    va_end(arguments);
    const OpenFn real = Next(RealOpen, "open");
    return OpenWithPlant(path, flags, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = ModeOf(flags, arguments);
    va_end(arguments);
    const OpenFn real = Next(RealOpen64, "open64");
    return OpenWithPlant(path, flags, [&] { return real(path, flags, mode); });
}

// The forms a fortified build calls.
int __open_2(const char* path, int flags) {
    const FortifiedOpenFn real = Next(RealOpen2, "__open_2");
    return OpenWithPlant(path, flags, [&] { return real(path, flags); });
}

int __open64_2(const char* path, int flags) {
    const FortifiedOpenFn real = Next(RealOpen64_2, "__open64_2");
    return OpenWithPlant(path, flags, [&] { return real(path, flags); });
}

} // extern "C"
