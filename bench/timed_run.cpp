// timed_run: runs one command with a pseudo-terminal as its controlling terminal, drains
// everything it writes there, and prints one line on standard output:
//   seconds=<wall time> maxrss_kib=<peak resident memory of the command> status=<exit status>
// The same launcher times diskqiv and its dd peers, so both pay the same fork, exec and pty costs.
// With --no-terminal the command runs instead in a session of its own with no terminal at all and
// /dev/null as its standard input, output and error: that leaves out what a terminal costs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double SecondsSince(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) +
           static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// Reads the pty until the last writer has gone (EIO on Linux once the child side is closed).
void Drain(int master) {
    static char buffer[65536];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return;
    }
}

} // namespace

pid_t StartWithoutTerminal(char** command) {
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(command[0], command);
        _exit(127);
    }
    return child;
}

int main(int argc, char** argv) {
    const bool terminal = !(argc > 1 && strcmp(argv[1], "--no-terminal") == 0);
    char** command = argv + (terminal ? 1 : 2);
    if (command[0] == nullptr) {
        fprintf(stderr, "usage: timed_run [--no-terminal] COMMAND [ARGS...]\n");
        return 2;
    }
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    int master = -1;
    const pid_t child =
        terminal ? forkpty(&master, nullptr, nullptr, &size) : StartWithoutTerminal(command);
    if (child < 0) {
        perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(command[0], command);
        perror(command[0]);
        _exit(127);
    }
    if (terminal) {
        Drain(master);
    }
    int status = 0;
    struct rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            perror("wait4");
            return 2;
        }
    }
    const double seconds = SecondsSince(start);
    if (terminal) {
        close(master);
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    printf("seconds=%.6f maxrss_kib=%ld status=%d\n", seconds, usage.ru_maxrss, code);
    return 0;
}
