// fdprobe: the floppy VM's eyes for tests/floppy/run.sh. It reads and sets the floppy driver's
// error policy with the ioctls themselves, not through the code under test, and runs a program
// the way a shell's foreground job runs, with every signal at its default, so that a case can
// send it any signal and see how it ended.
//
//   fdprobe policy DEVICE                prints "abort read_track reset recal reporting"
//   fdprobe set-policy DEVICE A R S C P  sets them
//   fdprobe wait-single DEVICE SECONDS   waits until a failed request is one attempt (abort 0),
//                                        then prints the policy; "none", status 1, at the time-out
//   fdprobe geometry DEVICE              prints what the driver reads the disk by, "size sect head
//                                        track stretch gap rate spec1 fmt_gap kept K" (K: 0
//                                        detected, 1 set, -1 set as the default), or "none K"
//   fdprobe set-geometry DEVICE SIZE SECT HEAD TRACK STRETCH GAP RATE SPEC1 FMT_GAP
//                                        sets it, as a user's setfdprm does
//   fdprobe wait-geometry DEVICE SECT SECONDS
//                                        waits until the driver reads by SECT sectors a track,
//                                        then prints the geometry; "none", status 1, at the
//                                        time-out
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
                    "DEVICE SECONDS | geometry DEVICE | set-geometry DEVICE SIZE SECT HEAD TRACK "
                    "STRETCH GAP RATE SPEC1 FMT_GAP | wait-geometry DEVICE SECT SECONDS | run "
                    "PIDFILE OUTPUT -- PROGRAM ARGS...\n");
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

// "size sect head track stretch gap rate spec1 fmt_gap kept K", or "none kept K".
std::string GeometryText(int fd) {
    floppy_struct g = {};
    floppy_drive_struct state = {};
    const int kept = ioctl(fd, FDGETDRVSTAT, &state) == 0 ? state.keep_data : 99;
    char text[160];
    if (ioctl(fd, FDGETPRM, &g) != 0) {
        snprintf(text, sizeof text, "none kept %d", kept);
    } else {
        snprintf(text, sizeof text, "%u %u %u %u %u 0x%02x 0x%02x 0x%02x 0x%02x kept %d", g.size,
                 g.sect, g.head, g.track, g.stretch, g.gap, g.rate, g.spec1, g.fmt_gap, kept);
    }
    return text;
}

int Geometry(const char* device) {
    const int fd = OpenControl(device);
    if (fd < 0) {
        return 1;
    }
    printf("%s\n", GeometryText(fd).c_str());
    return 0;
}

int SetGeometry(const char* device, char** values) {
    const int fd = OpenControl(device);
    if (fd < 0) {
        return 1;
    }
    floppy_struct g = {};
    unsigned long v[9];
    for (int i = 0; i < 9; ++i) {
        v[i] = strtoul(values[i], nullptr, 0);
    }
    g.size = static_cast<unsigned>(v[0]);
    g.sect = static_cast<unsigned>(v[1]);
    g.head = static_cast<unsigned>(v[2]);
    g.track = static_cast<unsigned>(v[3]);
    g.stretch = static_cast<unsigned>(v[4]);
    g.gap = static_cast<unsigned char>(v[5]);
    g.rate = static_cast<unsigned char>(v[6]);
    g.spec1 = static_cast<unsigned char>(v[7]);
    g.fmt_gap = static_cast<unsigned char>(v[8]);
    if (ioctl(fd, FDSETPRM, &g) != 0) {
        fprintf(stderr, "fdprobe: FDSETPRM: %s\n", strerror(errno));
        return 1;
    }
    return 0;
}

double Now();

int WaitGeometry(const char* device, const char* sect, const char* seconds) {
    const int fd = OpenControl(device);
    if (fd < 0) {
        return 1;
    }
    const unsigned wanted = static_cast<unsigned>(strtoul(sect, nullptr, 10));
    const double deadline = Now() + strtod(seconds, nullptr);
    for (;;) {
        floppy_struct g = {};
        if (ioctl(fd, FDGETPRM, &g) == 0 && g.sect == wanted) {
            printf("%s\n", GeometryText(fd).c_str());
            return 0;
        }
        if (Now() > deadline) {
            printf("none\n");
            return 1;
        }
        usleep(5000);
    }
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
    if (command == "geometry" && argc == 3) {
        return Geometry(argv[2]);
    }
    if (command == "set-geometry" && argc == 12) {
        return SetGeometry(argv[2], argv + 3);
    }
    if (command == "wait-geometry" && argc == 5) {
        return WaitGeometry(argv[2], argv[3], argv[4]);
    }
    if (command == "run" && argc >= 6 && strcmp(argv[4], "--") == 0) {
        return Run(argv[2], argv[3], argv + 5);
    }
    return Usage();
}
