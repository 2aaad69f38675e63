// The harness checked on the shell rather than on diskqiv: if these fail, no screen or exit status
// that the other cases report can be trusted.
#include "e2e/front_support.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace qivtest;
using namespace fronttest;

namespace {

// Runs short /bin/sh scripts with known effects and compares them with what the harness reports:
// output, screen, exit status, signal and unread keys. A script writes to standard error to reach
// the console, because standard output is collected apart from it. Run takes a script from start
// to end, while Session lets a case wait for a state, send keys or signals, and then collect the
// result with Finish.
RunOptions Shell(const std::string& script, bool terminal = true) {
    RunOptions options;
    options.Binary = "/bin/sh";
    options.Args = {"-c", script};
    options.Terminal = terminal;
    return options;
}

TEST(Harness, TerminalSeparatesScreenFromStandardOutput) {
    const RunResult r = qivtest::Run(Shell("printf 'to the pipe'; printf 'on\\nscreen  ' >&2"));
    EXPECT_EQ(r.ExitStatus, 0) << Outcome(r);
    EXPECT_EQ(r.Stdout, "to the pipe");
    EXPECT_EQ(r.Screen.Row(1), "on");
    EXPECT_EQ(r.Screen.Row(2), "screen");
    EXPECT_EQ(r.Screen.CursorRow, 2);
    // Six letters and two blanks fill columns 1 to 8, so the cursor stands at 9 although Row gives
    // the text without its trailing blanks.
    EXPECT_EQ(r.Screen.CursorColumn, 9);
    EXPECT_EQ(r.Console, "on\r\nscreen  ") << "the terminal turns a line feed into CR LF";
}

TEST(Harness, ControllingTerminalOnlyInTerminalMode) {
    // The subshell confines a failed open of /dev/tty, which could otherwise end the whole shell
    // before it prints "none".
    const std::string script = "if (: </dev/tty) 2>/dev/null; then echo tty; else echo none; fi";
    EXPECT_EQ(qivtest::Run(Shell(script, true)).Stdout, "tty\n");
    EXPECT_EQ(qivtest::Run(Shell(script, false)).Stdout, "none\n");
}

TEST(Harness, TerminalIsEightyByTwentyFive) {
    EXPECT_EQ(qivtest::Run(Shell("stty size </dev/tty")).Stdout, "25 80\n");
}

TEST(Harness, WithoutTerminalInputIsFedAndEnded) {
    RunOptions options = Shell("cat; echo end >&2", false);
    // More than a Linux pipe holds by default, so input must be fed while the output of cat is
    // drained, or both sides would block.
    options.Input = std::string(200000, 'k');
    const RunResult r = qivtest::Run(options);
    EXPECT_EQ(r.ExitStatus, 0) << Outcome(r);
    EXPECT_EQ(r.Stdout, options.Input);
    EXPECT_EQ(r.Console, "end\n");
    EXPECT_EQ(r.Screen.Row(1), "end");
}

TEST(Harness, EverythingWrittenBeforeTheEndIsCollected) {
    const RunResult r = qivtest::Run(Shell("head -c 300000 /dev/zero | tr '\\0' x >&2; exit 7"));
    EXPECT_EQ(r.ExitStatus, 7);
    EXPECT_EQ(r.Console.size(), 300000u);
}

TEST(Harness, SignalsAndTimeOuts) {
    const RunResult killed = qivtest::Run(Shell("kill -TERM $$"));
    EXPECT_EQ(killed.ExitStatus, -1);
    EXPECT_EQ(killed.Signal, SIGTERM);
    EXPECT_FALSE(killed.TimedOut);

    // With exec, sleep takes the shell's place, so the kill at the time-out hits it directly.
    RunOptions slow = Shell("exec sleep 30");
    slow.Timeout = std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    const RunResult late = qivtest::Run(slow);
    EXPECT_TRUE(late.TimedOut);
    EXPECT_EQ(late.Signal, SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(Harness, KeysReachTheProgramAndUnreadKeysAreReported) {
    Session reader(Shell("stty -echo; read line; echo \"got $line\""));
    ASSERT_TRUE(reader.WaitForKeyRead());
    reader.SendKeys("abc\r");
    const RunResult r = reader.Finish();
    EXPECT_EQ(r.Stdout, "got abc\n");
    EXPECT_EQ(r.UnreadKeys, "");

    Session sleeper(Shell("exec sleep 30"));
    sleeper.SendKeys("left\r");
    // Four letters and Enter make five; killing sooner could lose keys not yet queued.
    ASSERT_TRUE(sleeper.WaitForQueuedKeys(5));
    sleeper.SendSignal(SIGKILL);
    EXPECT_EQ(sleeper.Finish().UnreadKeys, "left\n");
}

TEST(Harness, EnvironmentWorkFolderAndNoInheritedDescriptors) {
    TempDir dir;
    // The shell expands $$ itself, so ls lists the shell's descriptors and not its own.
    RunOptions options = Shell("echo \"$TERM $LANG $EXTRA $LD_PRELOAD $ASAN_OPTIONS\"; pwd; "
                               "ls /proc/$$/fd | tr '\\n' ' '");
    options.Env = {{"EXTRA", "yes"}, {"ASAN_OPTIONS", "detect_leaks=1"}};
    options.Preload = {"/nonexistent/one.so", "/nonexistent/two.so"};
    options.WorkDir = dir.Path();
    const RunResult r = qivtest::Run(options);
    EXPECT_EQ(r.Stdout, "xterm-256color C.UTF-8 yes /nonexistent/one.so:/nonexistent/two.so "
                        "detect_leaks=1:verify_asan_link_order=0\n" +
                            dir.Path() + "\n0 1 2 ")
        << r.Stdout;
}

TEST(Harness, ScreenEmulatesColoursAndAnswersQueries) {
    // Raw mode hands over the six-byte report without waiting for a line end, and -echo keeps it
    // off the screen. After "red" the cursor is at row 1, column 4.
    Session s(Shell("stty raw -echo; printf '\\033[1;31mred\\033[6n' >&2; "
                    "dd bs=1 count=6 2>/dev/null | od -An -c | tr -s ' '"));
    const RunResult r = s.Finish();
    EXPECT_FALSE(r.Screen.PenIsDefault) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.Row(1), "red");
    EXPECT_EQ(r.Stdout, " 033 [ 1 ; 4 R\n") << "the cursor position report";
    const RunResult plain = qivtest::Run(Shell("printf '\\033[1;31mred\\033[0m' >&2"));
    EXPECT_TRUE(plain.Screen.PenIsDefault) << Describe(plain.Screen);
}

} // namespace
