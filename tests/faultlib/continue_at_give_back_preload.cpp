// libqivcontinue.so: preloaded into diskqiv, it sends the program a SIGCONT right after every
// change of a terminal's modes that turns its echo back on (the modes the program found, given
// back), as a `kill -CONT` or a shell's `fg` that lands at that very moment would. No test could
// aim a real one there: the moment lasts microseconds.
#include <csignal>
#include <dlfcn.h>
#include <termios.h>

extern "C" int tcsetattr(int fd, int when, const struct termios* modes) {
    using TcsetattrFunction = int (*)(int, int, const struct termios*);
    static TcsetattrFunction real =
        reinterpret_cast<TcsetattrFunction>(dlsym(RTLD_NEXT, "tcsetattr"));
    const int result = real(fd, when, modes);
    if (result == 0 && (modes->c_lflag & ECHO) != 0) {
        raise(SIGCONT);
    }
    return result;
}
