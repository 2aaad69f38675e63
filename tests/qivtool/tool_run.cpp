/*
 * Starts a program in a child process with chosen streams, environment, limits and signals, and
 * reports how it ended and what it wrote. Run does this to completion: it prepares the
 * descriptors, forks, sets the child up, feeds standard input, waits, then reads the captured
 * output; the functions that return a ToolResult pick its program and arguments. StartQivtool
 * instead returns while the child may still run, and the caller collects it with Wait or
 * WaitAtMost. Both ways build the argument list with ArgvOf before the fork, and the child leaves
 * through execv or _exit, so it does not return into the test's code.
 */
#include "tool_run.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qivtest {

namespace {

std::string ReadAll(int fd) {
    std::string bytes;
    // The child inherited this descriptor and shares its file offset, which its writes left at the
    // end of the output: without the seek nothing would be read.
    lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

// A shell starts a background job with SIGINT and SIGQUIT ignored, and an ignored signal stays
// ignored across exec: the program under test starts as a command typed at a prompt does, however
// the tests themselves were started.
void StartAsAForegroundCommand() {
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
}

// The words of `program args...` as execv takes them, pointing into `strings`.
std::vector<char*> ArgvOf(const std::string& program, const std::vector<std::string>& args,
                          std::vector<std::string>& strings) {
    // The list is filled before a pointer is taken, as growing it could move the strings. The
    // caller must keep `strings` alive and unchanged until execv has been called.
    strings = {program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : strings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// The child's output goes to anonymous files, read once it has ended: no pipe can fill up.
ToolResult Run(const std::string& program, const std::vector<std::string>& args,
               const ToolOptions& options) {
    const int outFd = memfd_create("stdout", MFD_CLOEXEC);
    const int errFd = memfd_create("stderr", MFD_CLOEXEC);
    if (outFd < 0 || errFd < 0) {
        throw std::runtime_error("memfd_create failed");
    }
    std::vector<std::string> argvStrings;
    std::vector<char*> argv = ArgvOf(program, args, argvStrings);

    // Standard input: a file of its own holding the bytes, or the read end of a pipe fed below.
    int input = -1;
    int feed = -1;
    if (options.Input.empty()) {
        input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else if (options.InputThroughAPipe) {
        // Close-on-exec matters for the write end: the child has a copy of it too, and if that
        // stayed open past execv the program would not see the end of its input. The copy dup2
        // makes on descriptor 0 does not carry the flag.
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        input = ends[0];
        feed = ends[1];
    } else {
        input = memfd_create("stdin", MFD_CLOEXEC);
        if (input < 0 || write(input, options.Input.data(), options.Input.size()) !=
                             static_cast<ssize_t>(options.Input.size())) {
            throw std::runtime_error("standard input file");
        }
        // The child shares this offset as well, and would otherwise start reading behind the last
        // byte.
        lseek(input, 0, SEEK_SET);
    }

    // A pipe whose reader has gone: every write to it fails with EPIPE (and SIGPIPE).
    int closedPipe = -1;
    if (options.StdoutToClosedPipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        // Closed before the fork, so that the child holds no read end either.
        close(ends[0]);
        closedPipe = ends[1];
    }

    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        setsid();                 // no controlling terminal
        // Needed because Run itself ignores SIGPIPE once it has fed a pipe, and a later child
        // would inherit that.
        signal(SIGPIPE, SIG_DFL); // as a shell starts the commands of a pipeline
        dup2(input, 0);
        // The first of these that is set wins. In each branch but the last nothing reaches outFd,
        // so the result's Stdout stays empty.
        if (options.StdoutToDevFull) {
            dup2(open("/dev/full", O_WRONLY), 1);
        } else if (!options.StdoutOnto.empty()) {
            // Opened before the chdir below: a relative path counts from the test's own folder,
            // not from WorkDir.
            const int onto = open(options.StdoutOnto.c_str(), options.StdoutFlags, 0644);
            if (onto < 0) {
                // _exit skips the exit handlers and stream buffers copied from the test process.
                // The caller sees 126 for a failed setup step like this one, 127 when execv fails.
                _exit(126);
            }
            dup2(onto, 1);
        } else if (closedPipe >= 0) {
            dup2(closedPipe, 1);
        } else {
            dup2(outFd, 1);
        }
        dup2(errFd, 2);
        for (const auto& [name, value] : options.Env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // Soft and hard limit are set alike, so an unprivileged program cannot raise its own
        // again. A limit left at RLIM_INFINITY is not touched: the child keeps the inherited one.
        for (const auto& [resource, value] : {std::pair{RLIMIT_FSIZE, options.FileSizeLimit},
                                              std::pair{RLIMIT_CPU, options.CpuLimit},
                                              std::pair{RLIMIT_AS, options.AddressSpaceLimit}}) {
            if (value != RLIM_INFINITY) {
                const struct rlimit limit = {value, value};
                setrlimit(resource, &limit);
            }
        }
        if (!options.WorkDir.empty() && chdir(options.WorkDir.c_str()) != 0) {
            _exit(126);
        }
        // Done after the dup2 calls, which would fill the descriptors again. The two options act
        // independently: CloseOutputToo alone closes just descriptor 1.
        if (options.CloseInputAndError) {
            close(0);
            close(2);
        }
        if (options.CloseOutputToo) {
            close(1);
        }
        StartAsAForegroundCommand();
        if (options.IgnoreHangUp) {
            signal(SIGHUP, SIG_IGN);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // With this read end left open in the parent, a write to `feed` would not fail once the child
    // had gone, but block as soon as the pipe was full.
    close(input);
    if (closedPipe >= 0) {
        close(closedPipe);
    }
    if (feed >= 0) {
        // A program that stops reading early must not end the test: the rest is dropped.
        signal(SIGPIPE, SIG_IGN);
        // A write may take just a part of the bytes, so `done` moves on by what was taken.
        for (size_t done = 0; done < options.Input.size();) {
            const ssize_t n = write(feed, options.Input.data() + done, options.Input.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        close(feed);
    }
    int status = 0;
    bool ended = false;
    bool hangUpSent = false;
    if (options.HangUpAfterMs > 0) {
        // The delay counts from here, after all of the input has been fed.
        usleep(static_cast<useconds_t>(options.HangUpAfterMs) * 1000);
        // A child that has ended already would take the signal without a word: it is asked first.
        ended = waitpid(pid, &status, WNOHANG) == pid;
        hangUpSent = !ended && kill(pid, SIGHUP) == 0;
    }
    struct rusage usage = {}; // of a child reaped above, after a hang-up, nothing is known
    // Tried again when a signal interrupts the wait, and skipped when the child was reaped above,
    // which has filled in `status` already.
    while (!ended && wait4(pid, &status, 0, &usage) < 0) {
    }
    ToolResult result;
    result.HangUpSent = hangUpSent;
    // Seconds and microseconds are summed apart: 1 s 200000 us of user time and 0 s 300000 us of
    // system time give 1 + 0.5 = 1.5.
    result.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.PeakKilobytes = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        result.ExitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.Signal = WTERMSIG(status);
    }
    result.Stdout = ReadAll(outFd);
    result.Stderr = ReadAll(errFd);
    close(outFd);
    close(errFd);
    return result;
}

} // namespace

ToolResult RunQivtool(const std::vector<std::string>& args, const ToolOptions& options) {
    return Run(QIVTOOL_BINARY, args, options);
}

ToolResult RunQivDiskToFile(const std::string& drive, const std::string& imageBase) {
    ToolOptions options;
    options.Env["QIV_DRIVE_A"] = drive;
    return Run(QIV_BINARY, {"/A", "/DF", imageBase}, options);
}

ToolResult RunQivDiskToFileWith(const std::string& drive, const std::string& imageBase,
                                const ToolOptions& options, bool answerYes) {
    // A copy, so that the caller's options stay as they are; `drive` replaces any QIV_DRIVE_A they
    // hold.
    ToolOptions with = options;
    with.Env["QIV_DRIVE_A"] = drive;
    if (answerYes) {
        return Run(QIV_BINARY, {"/A", "/DF", "/Y", imageBase}, with);
    }
    return Run(QIV_BINARY, {"/A", "/DF", imageBase}, with);
}

ToolResult RunQivFileToDisk(const std::string& drive, const std::string& image) {
    ToolOptions options;
    options.Env["QIV_DRIVE_A"] = drive;
    return Run(QIV_BINARY, {"/A", "/FD", image}, options);
}

std::vector<std::string> NamedQivtoolCommand(const std::string& console) {
    // In `say "qivtool rescue A B"`, `from` is 4, at the opening quote, and `to` is 25, at the
    // closing one; the text between them gives rescue, A and B. Words are split at blanks, so a
    // name with a blank comes back in pieces.
    const size_t from = console.find("\"qivtool ");
    const size_t to = from == std::string::npos ? from : console.find('"', from + 1);
    std::vector<std::string> words;
    if (to == std::string::npos) {
        return words;
    }
    std::istringstream command(console.substr(from + 1, to - from - 1));
    std::string word;
    command >> word; // qivtool
    while (command >> word) {
        words.push_back(word);
    }
    return words;
}

// Reaps the child, so it is called once for each. A child ended by SIGKILL (9) gives 137;
// EndedBySignal tells that from a program that exits with 137 itself.
int Background::Wait() {
    int status = 0;
    while (waitpid(Pid, &status, 0) < 0) {
    }
    EndedBySignal = WIFSIGNALED(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Background::WaitAtMost(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        // Asked before the clock is looked at, so a child that has ended is reported with its
        // status even when the limit has already passed.
        const pid_t ended = waitpid(Pid, &status, WNOHANG);
        if (ended == Pid) {
            EndedBySignal = WIFSIGNALED(status);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Wait then reaps the killed child, so no zombie is left. The -1 cannot be mistaken
            // for an exit status, which lies between 0 and 255.
            kill(Pid, SIGKILL);
            Wait();
            return -1;
        }
        usleep(2000);
    }
}

// Of the options, just Env, InputDescriptor and OutputDescriptor are used here. The child has its
// own copy of the argument strings after the fork, so they may go when this returns.
Background StartQivtool(const std::vector<std::string>& args, const ToolOptions& options,
                        const std::string& output) {
    std::vector<std::string> strings;
    std::vector<char*> argv = ArgvOf(QIVTOOL_BINARY, args, strings);
    Background child;
    child.Pid = fork();
    if (child.Pid == 0) {
        setsid();
        // The child opens the file, so it may not exist yet when StartQivtool returns. Standard
        // output and error share this one descriptor and its offset, and so do not overwrite each
        // other.
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(options.InputDescriptor >= 0 ? options.InputDescriptor : open("/dev/null", O_RDONLY),
             0);
        dup2(options.OutputDescriptor >= 0 ? options.OutputDescriptor : out, 1);
        dup2(out, 2);
        for (const auto& [name, value] : options.Env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        StartAsAForegroundCommand();
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

std::string Describe(const ToolResult& result) {
    return "exit " + std::to_string(result.ExitStatus) +
           (result.Signal != 0 ? " (signal " + std::to_string(result.Signal) + ")" : "") +
           "\n--- stdout:\n" + result.Stdout + "--- stderr:\n" + result.Stderr;
}

std::vector<std::string> DirectoryEntries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) {
        // A folder that cannot be opened gives the same empty list as an empty one.
        return names;
    }
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    closedir(stream);
    // readdir promises no order, and the tests compare with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace qivtest
