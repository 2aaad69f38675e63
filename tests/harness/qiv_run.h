#pragma once
// Runs the diskqiv binary as a user runs it: in a pseudo-terminal that is its controlling terminal
// (80 x 25), read through libvterm, with standard output on a pipe of its own; or with no
// controlling terminal at all (console on standard error, keys from standard input).
#include <chrono>
#include <map>
#include <string>
#include <termios.h>
#include <vector>

namespace qivtest {

// The diskqiv binary of the build under test.
std::string QivBinary();

struct Screen {
    std::vector<std::string> Rows; // 25 rows of 80 columns as UTF-8, trailing blanks trimmed
    int CursorRow = 1;             // counted from 1
    int CursorColumn = 1;          // counted from 1
    bool PenIsDefault = true;      // colours and attributes back to the terminal's defaults

    const std::string& Row(int row) const; // row counted from 1
    std::string Text() const;              // rows joined by '\n', trailing empty rows dropped
};

struct RunOptions {
    std::vector<std::string> Args;          // parameters after the program name
    std::string Binary;                     // empty: QivBinary(); another program to check
                                            // the harness itself
    std::map<std::string, std::string> Env; // over a small clean base (PATH, HOME, TERM, LANG)
    std::string WorkDir;                    // empty: the test's current directory
    bool Terminal = true;                   // false: no controlling terminal
    std::string StandardErrorFile;          // terminal mode: standard error into this file, made
                                            // anew, as `2>FILE` at a terminal leaves it
    bool StandardOutputToo = false;         // and standard output with it: `>FILE 2>&1`
    std::string Input;                      // without a terminal: standard input, then its end
    bool KeepInputOpen = false;             // without a terminal: the end of input waits for
                                            // CloseInput() or Finish(), so SendKeys can add more
    std::vector<std::string> Preload;       // libraries for LD_PRELOAD
    std::chrono::milliseconds Timeout{30000};
};

struct RunResult {
    int ExitStatus = -1;    // -1 when ended by a signal or a time-out
    int Signal = 0;         // the signal that ended it, or 0
    bool TimedOut = false;  // killed by the harness
    std::string Stdout;     // standard output
    std::string Console;    // every byte written to the terminal (or, without one, standard error;
                            // with StandardErrorFile, the terminal's bytes only)
    qivtest::Screen Screen; // the emulated screen when the program ended
    std::string UnreadKeys; // terminal mode: keys typed but never read nor discarded
    struct termios ModesBefore {}; // the terminal's modes before the start (terminal mode only)
    struct termios ModesAfter {};  // and after the end
};

class Session {
  public:
    explicit Session(const RunOptions& options);
    ~Session(); // kills a program still running
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads output until `text` is on the screen (or in the console bytes without a terminal).
    bool WaitForText(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Waits until the program is blocked waiting for input (in read(2), or polling for it), as it
    // is while it waits for a key, so that a key or a signal sent next reaches the wait itself and
    // not the moments before it.
    bool WaitForKeyRead(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Waits until the program is stopped (after SIGSTOP), so that keys and signals sent next all
    // wait for it together.
    bool WaitUntilStopped(std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Waits until `count` keys sent to the terminal wait there unread.
    bool WaitForQueuedKeys(size_t count,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
    // Keys to the terminal (or bytes to standard input).
    void SendKeys(const std::string& bytes);
    void SendSignal(int signal);
    // Without a terminal: ends standard input once what was sent has been written.
    void CloseInput();
    Screen CurrentScreen();
    // The screen after one read of what the program wrote, however much more it is writing: a
    // fast copy is seen under way, not only at its end.
    Screen Glance();
    // Waits for the end (killing at the time-out) and collects everything.
    RunResult Finish();

  private:
    struct State;
    State* state_;
};

// Start and finish in one. Inside a TEST body call it qivtest::Run: the test's own Test::Run
// hides it from unqualified lookup.
RunResult Run(const RunOptions& options);

// As `prlimit --fsize=LIMIT diskqiv ...` runs it: the limit is set here, inherited by the program,
// and undone after.
RunResult RunWithFileSizeLimit(const RunOptions& options, unsigned long limit);

// A screen dump for assertion messages.
std::string Describe(const Screen& screen);

} // namespace qivtest
