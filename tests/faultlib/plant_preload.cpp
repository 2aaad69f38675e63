// Preloaded into a program: the first open of one path for writing finds there what another
// program put in just before it (a symbolic link, or a file of its own), as if that program had
// won the race between the check of the name and its open. No allocation, no C++ runtime.
#include "fault_environment.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenatFn = int (*)(int, const char*, int, ...);

bool Planted = false;

template <typename Fn> Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Puts the link or the file at `path`, in place of what was there, in one rename.
void PlantIfAsked(const char* path, int flags) {
    const char* at = getenv(QIV_PLANT_AT_VARIABLE);
    if (Planted || at == nullptr || strcmp(path, at) != 0 || (flags & O_ACCMODE) == O_RDONLY) {
        return;
    }
    Planted = true;
    const int saved = errno;
    char beside[4200];
    snprintf(beside, sizeof beside, "%s.planting", at);
    const char* target = getenv(QIV_PLANT_LINK_VARIABLE);
    bool made = false;
    if (target != nullptr) {
        made = symlink(target, beside) == 0;
    } else {
        const char* bytes = getenv(QIV_PLANT_BYTES_VARIABLE);
        const auto real = Next<OpenFn>("open");
        const int fd =
            real != nullptr ? real(beside, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644) : -1;
        if (fd >= 0) {
            const size_t length = bytes != nullptr ? strlen(bytes) : 0;
            made = length == 0 || write(fd, bytes, length) == static_cast<ssize_t>(length);
            close(fd);
        }
    }
    if (made) {
        (void)rename(beside, at);
    }
    errno = saved;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    PlantIfAsked(path, flags);
    const auto real = Next<OpenFn>("open");
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    PlantIfAsked(path, flags);
    const auto real = Next<OpenFn>("open64");
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    PlantIfAsked(path, flags);
    const auto real = Next<OpenatFn>("openat");
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(folder, path, flags, mode);
}

} // extern "C"
