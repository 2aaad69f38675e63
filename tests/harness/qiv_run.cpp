/*
 * Starts a program as a child on a pseudo-terminal or on pipes, feeds it keys, gathers its output
 * and reports how it ended. Session owns a State whose Start forks and execs; the waits, the
 * screen calls and Finish then drive Pump, and as there is no reader thread, output moves only
 * during such calls. Pump appends console bytes to the result and feeds them to the terminal
 * emulator, then calls Reap. Once the child has ended, Reap records its status and terminal modes
 * and drains what is left, after which only the stored results remain.
 */
#include "harness/qiv_run.h"

#include "harness/vterm_screen.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qivtest {

namespace {

using Clock = std::chrono::steady_clock;

// After the program ended, what it wrote is still on its way through the pty or the pipes; this
// bounds the wait for it should something else keep them open.
constexpr std::chrono::milliseconds DrainLimit{5000};

// Screen::Row returns a reference, so a row out of range needs a string that outlives the call.
const std::string EmptyRow;

// Reads errno, so it must be called straight after the failing call, before anything else can
// change it.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("qiv harness: " + what + ": " + strerror(errno));
}

// Moves `fd` above the standard descriptors and marks it close-on-exec, so that the child's
// dup2 onto 0, 1 and 2 can never overwrite a descriptor it still needs.
int Lift(int fd) {
    // Lets callers pass the result of open directly: -1 ends here with the errno of open still in
    // place.
    if (fd < 0) {
        Fail("descriptor");
    }
    // Picks the lowest free number from 3 up. Had the test been started with standard input
    // closed, a new pipe could otherwise get 0. The original is closed below, so the caller owns
    // only the returned descriptor.
    const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (lifted < 0) {
        Fail("fcntl F_DUPFD_CLOEXEC");
    }
    close(fd);
    return lifted;
}

void SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        Fail("fcntl O_NONBLOCK");
    }
}

void MakePipe(int& readEnd, int& writeEnd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        Fail("pipe2");
    }
    readEnd = Lift(fds[0]);
    writeEnd = Lift(fds[1]);
}

// Resetting to -1 makes a second close harmless and lets the rest of the code test for an open
// descriptor with `>= 0`.
void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

int Milliseconds(Clock::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    // A limit already past gives 0, because poll takes a negative time as "wait for ever"; the
    // upper bound keeps the value inside an int.
    return static_cast<int>(std::clamp<long long>(ms, 0, 1000 * 1000));
}

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = getenv(name);
    return value != nullptr ? value : fallback;
}

// Built from nothing, so the tester's own settings do not leak in. Later assignments win:
// Options.Env can replace TERM, and a Preload list replaces an LD_PRELOAD given there.
std::map<std::string, std::string> ChildEnvironment(const RunOptions& options) {
    std::map<std::string, std::string> env;
    env["PATH"] = EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin");
    env["HOME"] = EnvOr("HOME", "/root");
    env["TERM"] = "xterm-256color";
    env["LANG"] = "C.UTF-8";
    // The sanitizer build's settings reach the program it runs.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = getenv(name)) {
            env[name] = value;
        }
    }
    for (const auto& [name, value] : options.Env) {
        env[name] = value;
    }
    if (!options.Preload.empty()) {
        std::string joined;
        for (const std::string& library : options.Preload) {
            joined += (joined.empty() ? "" : ":") + library;
        }
        env["LD_PRELOAD"] = joined;
        // An ASan binary refuses to start when a preloaded library comes before its runtime.
        std::string& asan = env["ASAN_OPTIONS"];
        // Appended, not assigned, to keep settings already there: "detect_leaks=0" becomes
        // "detect_leaks=0:verify_asan_link_order=0".
        asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    }
    return env;
}

// Reads until nothing is waiting, and returns true if any bytes came. `fd` must be non-blocking,
// or the loop would hang after the last byte. At the end of the stream `ended` is set and the
// caller's descriptor becomes -1. With `once` it stops after a single successful read, since a
// fast writer could keep the loop busy.
bool ReadAvailable(int& fd, std::string& into, std::string* alsoInto, bool& ended,
                   bool once = false) {
    char buffer[65536];
    bool any = false;
    for (;;) {
        if (once && any) {
            return true;
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            into.append(buffer, static_cast<size_t>(got));
            if (alsoInto != nullptr) {
                alsoInto->append(buffer, static_cast<size_t>(got));
            }
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            return any;
        }
        // 0 at the end of a pipe; EIO on a pty master once no slave is open.
        ended = true;
        CloseFd(fd);
        return any;
    }
}

} // namespace

std::string QivBinary() {
    const char* fromEnv = getenv("QIV_BINARY");
    // A variable set to nothing counts as unset, and the path built in is used.
    if (fromEnv != nullptr && fromEnv[0] != '\0') {
        return fromEnv;
    }
    return QIV_BINARY_PATH;
}

const std::string& Screen::Row(int row) const {
    if (row < 1 || row > static_cast<int>(Rows.size())) {
        return EmptyRow;
    }
    return Rows[static_cast<size_t>(row - 1)];
}

std::string Screen::Text() const {
    size_t last = Rows.size();
    // Only the empty rows at the end go; rows "a", "", "b", "" give "a\n\nb".
    while (last > 0 && Rows[last - 1].empty()) {
        --last;
    }
    std::string text;
    for (size_t i = 0; i < last; ++i) {
        if (i > 0) {
            text += '\n';
        }
        text += Rows[i];
    }
    return text;
}

std::string Describe(const Screen& screen) {
    std::ostringstream out;
    out << "screen (cursor at row " << screen.CursorRow << ", column " << screen.CursorColumn
        << ", pen " << (screen.PenIsDefault ? "default" : "NOT default") << "):\n";
    size_t last = screen.Rows.size();
    // Unlike Text, this keeps empty rows down to the cursor: with text on row 1 and the cursor on
    // row 5, five rows are printed.
    while (last > 0 && screen.Rows[last - 1].empty() && static_cast<int>(last) > screen.CursorRow) {
        --last;
    }
    for (size_t i = 0; i < last; ++i) {
        out << (i + 1 < 10 ? " " : "") << (i + 1) << " |" << screen.Rows[i] << "|\n";
    }
    return out.str();
}

struct Session::State {
    RunOptions Options;
    pid_t Pid = -1;
    // Becomes readable when the child ends, which wakes the poll in Pump; stays -1 where the
    // system does not offer it.
    int PidFd = -1;
    // The same descriptor as Console, so it is closed through Console alone and then merely set to
    // -1.
    int Master = -1;  // terminal mode: the emulator's side of the pty
    int Slave = -1;   // terminal mode: kept to read the modes after the end
    int Console = -1; // the master, or the standard error pipe
    int StdoutR = -1; // standard output pipe
    int StdinW = -1;  // no terminal: standard input pipe
    std::string PendingInput;
    bool KeepInputOpen = false;
    // Set by Reap once waitpid has collected the child. From then on the process number may belong
    // to another process and must not be signalled.
    bool Exited = false;
    bool Collected = false;
    // Enforced by Finish alone; the other waits keep to their own time-outs.
    Clock::time_point Deadline;
    RunResult Result;
    std::unique_ptr<EmulatedTerminal> Terminal;

    void Start();
    void WriteKeys(const std::string& bytes);
    void FlushInput();
    bool Pump(int timeoutMs, bool once = false);
    bool HasText(const std::string& text) const;
    void Reap(int options);
    void Drain();
    void CloseInput();
    void KillAndReap();
};

void Session::State::Start() {
    // Ignored once for the whole test process: a write to a closed pipe then fails with EPIPE, and
    // FlushInput drops the input.
    static const bool PipesQuiet = [] {
        // A program that ends before reading its input must not take the test down with it.
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)PipesQuiet;

    // Bytes the emulator produces itself go back to the program as if typed; without a terminal
    // Master is -1 and they are dropped.
    Terminal = std::make_unique<EmulatedTerminal>([this](const char* bytes, size_t length) {
        if (Master >= 0) {
            WriteKeys(std::string(bytes, length));
        }
    });

    int stdoutW = -1;
    int stdinR = -1;
    int stderrW = -1;
    int logW = -1;
    MakePipe(StdoutR, stdoutW);
    if (Options.Terminal && !Options.StandardErrorFile.empty()) {
        // Opened before the fork, so a failure is thrown in the test and not lost in the child.
        logW = Lift(open(Options.StandardErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    }
    if (Options.Terminal) {
        struct winsize size = {};
        size.ws_row = EmulatedTerminal::Rows;
        size.ws_col = EmulatedTerminal::Columns;
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
            Fail("openpty");
        }
        Master = Lift(master);
        Slave = Lift(slave);
        Console = Master;
        // Taken before the fork, while the program cannot yet have changed the modes.
        if (tcgetattr(Slave, &Result.ModesBefore) != 0) {
            Fail("tcgetattr");
        }
    } else {
        MakePipe(stdinR, StdinW);
        MakePipe(Console, stderrW);
    }

    const std::string binary = Options.Binary.empty() ? QivBinary() : Options.Binary;
    // The strings and pointer arrays are built before the fork, because allocating in the child is
    // not async-signal-safe. argv and envp point into these vectors, so they must not change
    // before the exec.
    std::vector<std::string> argStrings;
    argStrings.push_back(binary);
    argStrings.insert(argStrings.end(), Options.Args.begin(), Options.Args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : ChildEnvironment(Options)) {
        envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    const char* workDir = Options.WorkDir.empty() ? nullptr : Options.WorkDir.c_str();
    const bool terminal = Options.Terminal;
    const int slave = Slave;
    // Both streams then share one open file and its position, so their output follows on as with
    // `2>&1`. Without a log file StandardOutputToo has no effect.
    const int stdoutWrite = Options.StandardOutputToo && logW >= 0 ? logW : stdoutW;
    const int stderrTerminal = logW >= 0 ? logW : slave;

    Deadline = Clock::now() + Options.Timeout;
    Pid = fork();
    if (Pid < 0) {
        Fail("fork");
    }
    // An ignored signal and a blocked signal both survive an exec, so dispositions and mask are
    // reset here; otherwise the program would inherit the ignored SIGPIPE from above.
    if (Pid == 0) {
        // Only async-signal-safe calls from here to the exec.
        for (int s = 1; s < NSIG; ++s) {
            struct sigaction dfl = {};
            dfl.sa_handler = SIG_DFL;
            sigaction(s, &dfl, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A new session has no controlling terminal, which is what the pipe mode needs; in
        // terminal mode only a session leader may claim the slave as its own.
        setsid();
        if (terminal) {
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(stdoutWrite, 1);
            dup2(stderrTerminal, 2);
        } else {
            dup2(stdinR, 0);
            dup2(stdoutWrite, 1);
            dup2(stderrW, 2);
        }
        // Closes everything from 3 up, including descriptors the test opened without
        // close-on-exec. It must follow the dup2 calls, whose sources lie in that range.
        syscall(SYS_close_range, 3U, ~0U, 0U);
        if (workDir != nullptr && chdir(workDir) != 0) {
            static const char message[] = "qiv harness: chdir failed\n";
            (void)!write(2, message, sizeof message - 1);
            // The message goes to the program's standard error, and status 126 sets this apart
            // from a failed exec, which gives 127.
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        static const char message[] = "qiv harness: exec failed\n";
        (void)!write(2, message, sizeof message - 1);
        _exit(127);
    }
    // The parent must drop its copies of the write ends, or StdoutR and the error pipe would never
    // report their end.
    CloseFd(stdoutW);
    CloseFd(stdinR);
    CloseFd(stderrW);
    CloseFd(logW);
    PidFd = static_cast<int>(syscall(SYS_pidfd_open, Pid, 0));
    SetNonBlocking(Console);
    SetNonBlocking(StdoutR);
    if (StdinW >= 0) {
        SetNonBlocking(StdinW);
        // One attempt is made at once; what the pipe cannot take stays in PendingInput for later
        // rounds of Pump.
        PendingInput = Options.Input;
        FlushInput();
        if (!KeepInputOpen && PendingInput.empty()) {
            CloseFd(StdinW);
        }
    }
}

// Tries for about five seconds while the terminal's input queue is full, then gives up and drops
// the rest without telling the caller.
void Session::State::WriteKeys(const std::string& bytes) {
    size_t done = 0;
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (done < bytes.size() && Master >= 0) {
        const ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            if (Clock::now() > limit) {
                return;
            }
            struct pollfd p = {Master, POLLOUT, 0};
            poll(&p, 1, 10);
        } else {
            return;
        }
    }
}

void Session::State::FlushInput() {
    while (StdinW >= 0 && !PendingInput.empty()) {
        const ssize_t n = write(StdinW, PendingInput.data(), PendingInput.size());
        if (n > 0) {
            PendingInput.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;
        } else {
            // The program closed its input or ended: what it did not read is dropped.
            PendingInput.clear();
            CloseFd(StdinW);
        }
    }
}

// If bytes are still pending the pipe stays open, and Pump closes it after the last of them; that
// works because both callers clear KeepInputOpen first.
void Session::State::CloseInput() {
    FlushInput();
    if (PendingInput.empty()) {
        CloseFd(StdinW);
    }
}

// Without a terminal the raw bytes are searched too, as text may have scrolled off the screen. The
// joined text at the end finds a string containing '\n' that spans rows.
bool Session::State::HasText(const std::string& text) const {
    if (!Options.Terminal && Result.Console.find(text) != std::string::npos) {
        return true;
    }
    const Screen screen = Terminal->Snapshot();
    if (std::any_of(screen.Rows.begin(), screen.Rows.end(),
                    [&](const std::string& row) { return row.find(text) != std::string::npos; })) {
        return true;
    }
    return screen.Text().find(text) != std::string::npos;
}

// One round of waiting: output is read, input written and the end noticed. True when anything
// happened.
bool Session::State::Pump(int timeoutMs, bool once) {
    if (Exited) {
        return false;
    }
    struct pollfd fds[4];
    int count = 0;
    auto add = [&](int fd, short events) {
        if (fd >= 0) {
            fds[count++] = {fd, events, 0};
        }
    };
    add(Console, POLLIN);
    add(StdoutR, POLLIN);
    // An empty pipe is always writable, so polling it with nothing to send would make every wait
    // return at once.
    if (!PendingInput.empty()) {
        add(StdinW, POLLOUT);
    }
    add(PidFd, POLLIN);
    // Without a pidfd the end is noticed by looking now and then.
    const int wait = PidFd >= 0 ? timeoutMs : std::min(timeoutMs, 10);
    const int ready = poll(fds, static_cast<nfds_t>(count), wait);
    // An interrupted poll counts as a quiet round. The poll results are not consulted below: the
    // descriptors are non-blocking and are simply tried.
    if (ready < 0 && errno != EINTR) {
        Fail("poll");
    }
    bool any = false;
    bool ended = false;
    if (Console >= 0) {
        std::string chunk;
        if (ReadAvailable(Console, Result.Console, &chunk, ended, once)) {
            Terminal->Feed(chunk.data(), chunk.size());
            any = true;
        }
    }
    if (StdoutR >= 0) {
        // The read stands left of `||`, so it still happens when the console already brought
        // something.
        any = ReadAvailable(StdoutR, Result.Stdout, nullptr, ended, once) || any;
    }
    if (!PendingInput.empty()) {
        FlushInput();
        if (!KeepInputOpen && PendingInput.empty()) {
            CloseFd(StdinW);
        }
    }
    Reap(WNOHANG);
    return any || Exited;
}

// With WNOHANG this is a quick look; with 0 it blocks until the child ends. The first call that
// collects the child does all the closing work, and later calls return at once.
void Session::State::Reap(int options) {
    if (Exited || Pid <= 0) {
        return;
    }
    int status = 0;
    pid_t got;
    do {
        got = waitpid(Pid, &status, options);
    } while (got < 0 && errno == EINTR);
    if (got != Pid) {
        return;
    }
    Exited = true;
    // A program ended by a signal keeps ExitStatus at -1, and only Signal is set.
    if (WIFEXITED(status)) {
        Result.ExitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        Result.Signal = WTERMSIG(status);
    }
    if (Slave >= 0) {
        // Must come before Drain, which closes the slave.
        tcgetattr(Slave, &Result.ModesAfter);
        // Nobody else reads the terminal now: what is still queued was never taken.
        int queued = 0;
        if (ioctl(Slave, FIONREAD, &queued) == 0 && queued > 0) {
            // Lets ReadAvailable stop at an empty queue instead of waiting for more keys.
            SetNonBlocking(Slave);
            bool ended = false;
            ReadAvailable(Slave, Result.UnreadKeys, nullptr, ended);
        }
    }
    Drain();
}

// Everything the program wrote before it ended: the slave is closed so that the master reports
// the end (EIO) once the last byte has been read.
void Session::State::Drain() {
    CloseFd(Slave);
    CloseFd(StdinW);
    CloseFd(PidFd);
    const auto limit = Clock::now() + DrainLimit;
    // A grandchild that inherited a pipe can hold it open after the program has gone; the limit
    // keeps that from hanging the test.
    while ((Console >= 0 || StdoutR >= 0) && Clock::now() < limit) {
        struct pollfd fds[2];
        int count = 0;
        if (Console >= 0) {
            fds[count++] = {Console, POLLIN, 0};
        }
        if (StdoutR >= 0) {
            fds[count++] = {StdoutR, POLLIN, 0};
        }
        poll(fds, static_cast<nfds_t>(count), Milliseconds(limit - Clock::now()));
        bool ended = false;
        if (Console >= 0) {
            std::string chunk;
            if (ReadAvailable(Console, Result.Console, &chunk, ended)) {
                Terminal->Feed(chunk.data(), chunk.size());
            }
        }
        if (StdoutR >= 0) {
            ReadAvailable(StdoutR, Result.Stdout, nullptr, ended);
        }
    }
    CloseFd(Console);
    // Console has just closed this descriptor, so the number must not be used for writing again.
    Master = -1;
    CloseFd(StdoutR);
}

void Session::State::KillAndReap() {
    if (!Exited && Pid > 0) {
        // SIGKILL cannot be caught or ignored, so the blocking Reap that follows can wait without
        // a time limit.
        kill(Pid, SIGKILL);
        Reap(0);
    }
}

Session::Session(const RunOptions& options) : state_(new State) {
    state_->Options = options;
    state_->KeepInputOpen = options.KeepInputOpen;
    try {
        state_->Start();
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so a child already forked is
        // killed and State freed here.
        state_->KillAndReap();
        delete state_;
        throw;
    }
}

Session::~Session() {
    state_->KillAndReap();
    CloseFd(state_->Slave);
    CloseFd(state_->Console);
    CloseFd(state_->StdoutR);
    CloseFd(state_->StdinW);
    CloseFd(state_->PidFd);
    delete state_;
}

bool Session::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
    const auto limit = Clock::now() + timeout;
    for (;;) {
        // Looked at before the end is tested, so text on the final screen is found even after the
        // program has gone.
        if (state_->HasText(text)) {
            return true;
        }
        if (state_->Exited || Clock::now() >= limit) {
            return false;
        }
        state_->Pump(Milliseconds(limit - Clock::now()));
    }
}

bool Session::WaitForKeyRead(std::chrono::milliseconds timeout) {
    const auto limit = Clock::now() + timeout;
    const std::string path = "/proc/" + std::to_string(state_->Pid) + "/syscall";
    // A program waits for a key in read(2) itself or in a poll for its descriptor.
    const std::string waits[] = {std::to_string(SYS_read) + " ", std::to_string(SYS_ppoll) + " ",
                                 std::to_string(SYS_poll) + " "};
    for (;;) {
        if (state_->Exited) {
            return false;
        }
        // The file names the system call a blocked process sits in, or says "running".
        std::ifstream file(path);
        std::string line;
        if (std::getline(file, line)) {
            for (const std::string& wait : waits) {
                if (line.rfind(wait, 0) == 0) {
                    return true;
                }
            }
        }
        if (Clock::now() >= limit) {
            return false;
        }
        // Entering a system call wakes no descriptor, so the file is looked at again about every 2
        // ms. Pumping meanwhile keeps the program from blocking on unread output.
        state_->Pump(std::min(2, Milliseconds(limit - Clock::now())));
    }
}

namespace {

// The state letter of /proc/PID/stat, or 0 once the process is gone.
char ProcessState(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // The name in parentheses may itself hold spaces and brackets, so the last ") " is taken: "42
    // (a) b) S 1" gives 'S'.
    const size_t afterName = stat.rfind(") ");
    return afterName == std::string::npos || afterName + 2 >= stat.size() ? 0 : stat[afterName + 2];
}

} // namespace

bool Session::WaitUntilStopped(std::chrono::milliseconds timeout) {
    const auto limit = Clock::now() + timeout;
    for (;;) {
        if (state_->Exited) {
            return false;
        }
        if (ProcessState(state_->Pid) == 'T') {
            return true;
        }
        if (Clock::now() >= limit) {
            return false;
        }
        state_->Pump(std::min(2, Milliseconds(limit - Clock::now())));
    }
}

bool Session::WaitForQueuedKeys(size_t count, std::chrono::milliseconds timeout) {
    const auto limit = Clock::now() + timeout;
    for (;;) {
        int queued = 0;
        if (state_->Exited || state_->Slave < 0 || ioctl(state_->Slave, FIONREAD, &queued) != 0) {
            return false;
        }
        // FIONREAD counts bytes, not key presses: an arrow key sent as "\x1b[A" counts as three.
        // Without a terminal there is no slave and the answer is false.
        if (static_cast<size_t>(queued) >= count) {
            return true;
        }
        if (Clock::now() >= limit) {
            return false;
        }
        state_->Pump(std::min(2, Milliseconds(limit - Clock::now())));
    }
}

void Session::SendKeys(const std::string& bytes) {
    if (state_->Exited) {
        return;
    }
    if (state_->Options.Terminal) {
        state_->WriteKeys(bytes);
    } else if (state_->StdinW >= 0) {
        // Appended behind bytes still waiting, so the order of sending is kept.
        state_->PendingInput += bytes;
        state_->FlushInput();
    }
}

void Session::CloseInput() {
    state_->KeepInputOpen = false;
    state_->CloseInput();
}

void Session::SendSignal(int signal) {
    // Notices a program that has already ended. Until Reap collects it, its process number cannot
    // be given to another, so the kill below hits the right one.
    state_->Pump(0);
    if (!state_->Exited && state_->Pid > 0) {
        kill(state_->Pid, signal);
    }
}

Screen Session::Glance() {
    state_->Pump(0, true);
    return state_->Terminal->Snapshot();
}

Screen Session::CurrentScreen() {
    // Repeats until a round brings nothing new, so a program that writes without pause keeps this
    // going; Glance takes one read instead.
    while (state_->Pump(0) && !state_->Exited) {
    }
    return state_->Terminal->Snapshot();
}

RunResult Session::Finish() {
    State& s = *state_;
    // The first call collects; later ones return the same stored result.
    if (!s.Collected) {
        s.KeepInputOpen = false;
        s.CloseInput();
        while (!s.Exited) {
            const auto now = Clock::now();
            if (now >= s.Deadline) {
                s.Result.TimedOut = true;
                // Killing also drains, so the result of a time-out still holds the output written
                // up to then, with Signal set to SIGKILL.
                s.KillAndReap();
                break;
            }
            s.Pump(Milliseconds(s.Deadline - now));
        }
        s.Result.Screen = s.Terminal->Snapshot();
        s.Collected = true;
    }
    return s.Result;
}

RunResult Run(const RunOptions& options) {
    Session session(options);
    return session.Finish();
}

RunResult RunWithFileSizeLimit(const RunOptions& options, unsigned long limit) {
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit lowered = saved;
    // Only the soft limit is lowered; with the hard limit untouched, an unprivileged process may
    // raise it again afterwards. The limit applies to regular files, so output captured through
    // the pty and pipes is not cut.
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
    RunResult result = Run(options);
    setrlimit(RLIMIT_FSIZE, &saved);
    return result;
}

} // namespace qivtest
