// fdprobe: the floppy VM's eyes for tests/floppy/run.sh. It reads and sets the floppy driver's
// error policy with the ioctls themselves, not through the code under test, and runs a program
// the way a shell's foreground job runs, with every signal at its default, so that a case can
// send it any signal and see how it ended.
//
//   fdprobe policy DEVICE                prints "abort read_track reset recal reporting"
//   fdprobe set-policy DEVICE A R S C P  sets them
//   fdprobe wait-single DEVICE SECONDS   waits until a failed request is one attempt (abort 0),
//                                        then prints the policy; "none", status 1, at the time-out
//   fdprobe format DEVICE                prints the driver's format for the drive (FDGETPRM):
//                                        "size sect head track stretch gap rate spec1 fmt_gap",
//                                        or "none (REASON)"
//   fdprobe run PIDFILE OUTPUT -- PROGRAM ARGS...
//                                        runs PROGRAM, its two streams into OUTPUT, its pid in
//                                        PIDFILE before it starts; prints "exited N" or "killed by
//                                        N"
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

int Usage() {
    fprintf(stderr, "usage: fdprobe policy DEVICE | set-policy DEVICE A R S C P | wait-single "
                    "DEVICE SECONDS | run PIDFILE OUTPUT -- PROGRAM ARGS...\n");
    return 2;
}

// The driver answers its settings' ioctls only on a descriptor that may write: access mode 3.
int OpenControl(const char* device) {
    const int fd = open(device, O_ACCMODE | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "fdprobe: %s: %s\n", device, strerror(errno));
    }
    return fd;
}

bool ReadPolicy(int fd, floppy_max_errors& policy) {
    if (ioctl(fd, FDGETMAXERRS, &policy) != 0) {
        fprintf(stderr, "fdprobe: FDGETMAXERRS: %s\n", strerror(errno));
        return false;
    }
    return true;
}

void PrintPolicy(const floppy_max_errors& p) {
    printf("%u %u %u %u %u\n", p.abort, p.read_track, p.reset, p.recal, p.reporting);
}

int Policy(const char* device) {
    const int fd = OpenControl(device);
    floppy_max_errors policy = {};
    if (fd < 0 || !ReadPolicy(fd, policy)) {
        return 1;
    }
    PrintPolicy(policy);
    return 0;
}

int SetPolicy(const char* device, char** values) {
    const int fd = OpenControl(device);
    if (fd < 0) {
        return 1;
    }
    floppy_max_errors policy = {};
    unsigned* fields[] = {&policy.abort, &policy.read_track, &policy.reset, &policy.recal,
                          &policy.reporting};
    for (int i = 0; i < 5; ++i) {
        *fields[i] = static_cast<unsigned>(strtoul(values[i], nullptr, 10));
    }
    if (ioctl(fd, FDSETMAXERRS, &policy) != 0) {
        fprintf(stderr, "fdprobe: FDSETMAXERRS: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}

double Now() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int WaitSingle(const char* device, const char* seconds) {
    const int fd = OpenControl(device);
    if (fd < 0) {
        return 1;
    }
    const double deadline = Now() + strtod(seconds, nullptr);
    for (;;) {
        floppy_max_errors policy = {};
        if (!ReadPolicy(fd, policy)) {
            return 1;
        }
        if (policy.abort == 0) {
            PrintPolicy(policy);
            return 0;
        }
        if (Now() > deadline) {
            printf("none\n");
            return 1;
        }
        usleep(20000);
    }
}

int Run(const char* pidFile, const char* output, char** program) {
    // The program starts only once its pid is in PIDFILE: whatever waits for it to run can signal
    // it at once.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) {
        fprintf(stderr, "fdprobe: pipe: %s\n", strerror(errno));
        return 1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "fdprobe: fork: %s\n", strerror(errno));
        return 1;
    }
    if (pid == 0) {
        close(started[1]);
        char ignored;
        while (read(started[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        // As a foreground job starts: no signal ignored, none blocked (a shell's background job
        // would have SIGINT and SIGQUIT ignored).
        for (int number = 1; number < _NSIG; ++number) {
            signal(number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) {
            _exit(126);
        }
        execvp(program[0], program);
        _exit(127);
    }
    const std::string temporary = std::string(pidFile) + ".new";
    FILE* file = fopen(temporary.c_str(), "w");
    if (file == nullptr || fprintf(file, "%d\n", static_cast<int>(pid)) < 0 || fclose(file) != 0 ||
        rename(temporary.c_str(), pidFile) != 0) {
        fprintf(stderr, "fdprobe: %s: %s\n", pidFile, strerror(errno));
    }
    close(started[0]);
    close(started[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        printf("killed by %d\n", WTERMSIG(status));
    } else {
        printf("exited %d\n", WEXITSTATUS(status));
    }
    return 0;
}

int Format(const char* device) {
    const int fd = OpenControl(device);
    if (fd < 0) {
        return 1;
    }
    struct floppy_struct format = {};
    if (ioctl(fd, FDGETPRM, &format) != 0) {
        printf("none (%s)\n", strerror(errno));
    } else {
        printf("%u %u %u %u %u 0x%02x 0x%02x 0x%02x 0x%02x\n", format.size, format.sect,
               format.head, format.track, format.stretch, format.gap, format.rate, format.spec1,
               format.fmt_gap);
    }
    close(fd);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return Usage();
    }
    const std::string command = argv[1];
    if (command == "policy" && argc == 3) {
        return Policy(argv[2]);
    }
    if (command == "set-policy" && argc == 8) {
        return SetPolicy(argv[2], argv + 3);
    }
    if (command == "wait-single" && argc == 4) {
        return WaitSingle(argv[2], argv[3]);
    }
    if (command == "format" && argc == 3) {
        return Format(argv[2]);
    }
    if (command == "run" && argc >= 6 && strcmp(argv[4], "--") == 0) {
        return Run(argv[2], argv[3], argv + 5);
    }
    return Usage();
}
