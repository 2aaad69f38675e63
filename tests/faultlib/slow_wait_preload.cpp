// libqivslowwait.so: preloaded into diskqiv, it holds every wait for a key on the terminal for a
// moment before the wait really starts, both a one-byte read and a poll, so that a Ctrl-Break sent
// just before the program waits lands in the gap between its last look at the break and the wait.
#include <cerrno>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr long HoldNanoseconds = 300L * 1000 * 1000;

void Hold() {
    struct timespec left = {0, HoldNanoseconds};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    using ReadFunction = ssize_t (*)(int, void*, size_t);
    static ReadFunction real = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
    if (count == 1 && isatty(fd)) {
        const int saved = errno;
        Hold();
        errno = saved;
    }
    return real(fd, buffer, count);
}

extern "C" int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout,
                     const sigset_t* mask) {
    using PpollFunction = int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
    static PpollFunction real = reinterpret_cast<PpollFunction>(dlsym(RTLD_NEXT, "ppoll"));
    if (timeout == nullptr && count == 1 && isatty(fds[0].fd)) {
        Hold();
    }
    return real(fds, count, timeout, mask);
}
