// The one key diskqiv ever reads: the answer to "File exists. Overwrite? (Y/N): ", and what
// Ctrl-Break, the Ctrl-C key and the ending signals do while it waits for it.
#include "e2e/front_support.h"
#include "fixtures/no_core_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

using namespace qivtest;
using namespace fronttest;

namespace {

constexpr int DiskSectors = 12;
const std::string Question = "File exists. Overwrite? (Y/N):"; // its last blank is trimmed
const std::string OldImage = "an image file that must survive a refusal\n";

// A readable disk in A: and an image file that already exists: the question comes first.
struct QuestionSetup {
    TempDir Dir;
    RunOptions Options;
    QuestionSetup() {
        WriteFile(Dir.File("disk"), MakeRawDisk(DiskSectors));
        WriteFile(Dir.File("img.QIV"), OldImage);
        Options.Args = {"/A", "/DF", Dir.File("img")};
        Options.Env = {{"QIV_DRIVE_A", Dir.File("disk")}, {"QIV_DRIVE_B", Dir.File("none")}};
    }
    std::string Image() const { return ReadFile(Dir.File("img.QIV")); }
};

void ExpectTerminalRestored(const RunResult& r) {
    EXPECT_TRUE(SameModes(r.ModesBefore, r.ModesAfter))
        << std::hex << "lflag " << r.ModesBefore.c_lflag << " -> " << r.ModesAfter.c_lflag
        << ", iflag " << r.ModesBefore.c_iflag << " -> " << r.ModesAfter.c_iflag << ", oflag "
        << r.ModesBefore.c_oflag << " -> " << r.ModesAfter.c_oflag;
    EXPECT_TRUE(r.Screen.PenIsDefault) << Describe(r.Screen);
}

struct KeyCase {
    const char* Label;
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.Label; }
    std::string Keys;
    bool Overwrites;
};

class FrontOverwriteKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(FrontOverwriteKey, OnlyYesOverwrites) {
    const KeyCase& c = GetParam();
    QuestionSetup setup;
    Session session(setup.Options);
    ASSERT_TRUE(session.WaitForText(Question)) << Describe(session.CurrentScreen());
    ASSERT_TRUE(session.WaitForKeyRead()) << "no key read";
    session.SendKeys(c.Keys);
    const RunResult r = session.Finish();

    EXPECT_EQ(r.Screen.Row(4), Question) << "the key must not show\n" << Describe(r.Screen);
    if (c.Overwrites) {
        EXPECT_EQ(r.ExitStatus, 0) << Outcome(r);
        EXPECT_TRUE(setup.Image() == ExpectedImage(MakeRawDisk(DiskSectors), DiskSectors))
            << "the image is not the disk's";
        EXPECT_EQ(r.Screen.Row(6), "Total sectors to read: 12") << Describe(r.Screen);
    } else {
        EXPECT_EQ(r.ExitStatus, 1) << Outcome(r);
        EXPECT_EQ(r.Screen.Row(5), "Aborting.") << Describe(r.Screen);
        EXPECT_EQ(r.Screen.Text().find("Total sectors"), std::string::npos) << Describe(r.Screen);
        EXPECT_EQ(r.Screen.CursorRow, 6) << Describe(r.Screen);
        EXPECT_EQ(r.Screen.CursorColumn, 1) << Describe(r.Screen);
        EXPECT_EQ(setup.Image(), OldImage) << "the refused file was touched";
    }
    // The answer is one key: nothing typed with it is left for the shell.
    EXPECT_EQ(r.UnreadKeys, "") << "left for the shell";
    ExpectTerminalRestored(r);
}

// Ctrl-C typed as a key is a key like any other here: it refuses, and does not break.
INSTANTIATE_TEST_SUITE_P(
    Keys, FrontOverwriteKey,
    ::testing::Values(
        KeyCase{"SmallY", "y", true}, KeyCase{"CapitalY", "Y", true}, KeyCase{"SmallN", "n", false},
        KeyCase{"CapitalN", "N", false}, KeyCase{"OtherLetter", "q", false},
        KeyCase{"Enter", "\r", false}, KeyCase{"Space", " ", false},
        KeyCase{"CtrlC", "\x03", false}, KeyCase{"FunctionKeyCsi", "\x1b[11~", false},
        KeyCase{"FunctionKeySs3", "\x1bOP", false}, KeyCase{"CursorKey", "\x1b[A", false},
        KeyCase{"FunctionKeyThenY", "\x1b[11~y", false}, KeyCase{"AltY", "\x1by", false},
        KeyCase{"Escape", "\x1b", false}, KeyCase{"NonAsciiLetter", "\xc3\xbf", false},
        KeyCase{"YesAndEnter", "yes\r", true}, KeyCase{"NoAndEnter", "no\r", false},
        KeyCase{"YesAndACommand", "yes; rm -rf x\r", true}),
    ByLabel());

// Typed as people type: the rest of "yes" and its Enter come a moment after the Y, while the copy
// may already run; they are dropped, not left for the shell to run as the command "es".
TEST(FrontOverwriteKey, TheRestOfAnAnswerTypedAfterTheKeyIsDropped) {
    QuestionSetup setup;
    Session session(setup.Options);
    ASSERT_TRUE(session.WaitForText(Question)) << Describe(session.CurrentScreen());
    ASSERT_TRUE(session.WaitForKeyRead()) << "no key read";
    session.SendKeys("y");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    session.SendKeys("e");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    session.SendKeys("s\r");
    const RunResult r = session.Finish();
    EXPECT_EQ(r.ExitStatus, 0) << Outcome(r);
    EXPECT_TRUE(setup.Image() == ExpectedImage(MakeRawDisk(DiskSectors), DiskSectors));
    EXPECT_EQ(r.UnreadKeys, "") << "left for the shell";
    ExpectTerminalRestored(r);
}

// The signals the program acts on itself end it with a status of its own; every other signal
// whose default action ends a process ends it by the signal, as it would without the program. Both
// find the terminal given back.
constexpr int EndedByTheSignal = -1;

struct SignalCase {
    const char* Label;
    friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.Label; }
    int Signal;
    int ExitStatus;       // or EndedByTheSignal
    std::string RowBelow; // the row under the question afterwards
};

class FrontSignalAtQuestion : public ::testing::TestWithParam<SignalCase> {};

TEST_P(FrontSignalAtQuestion, EndsWithStatusAndRestoresTheTerminal) {
    const SignalCase& c = GetParam();
    // SIGXCPU and SIGABRT would leave a core file behind.
    const NoCoreFiles noCoreFiles;
    QuestionSetup setup;
    Session session(setup.Options);
    ASSERT_TRUE(session.WaitForText(Question)) << Describe(session.CurrentScreen());
    ASSERT_TRUE(session.WaitForKeyRead()) << "no key read";
    session.SendSignal(c.Signal);
    const RunResult r = session.Finish();

    EXPECT_EQ(r.ExitStatus, c.ExitStatus) << Outcome(r);
    EXPECT_EQ(r.Signal, c.ExitStatus == EndedByTheSignal ? c.Signal : 0) << Outcome(r);
    EXPECT_FALSE(r.TimedOut) << Outcome(r);
    EXPECT_EQ(r.Screen.Row(4), Question) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.Row(5), c.RowBelow) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, c.RowBelow.empty() ? 5 : 6) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorColumn, 1) << Describe(r.Screen);
    EXPECT_EQ(r.Stdout, "");
    EXPECT_EQ(setup.Image(), OldImage) << "the file was touched";
    ExpectTerminalRestored(r);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FrontSignalAtQuestion,
    ::testing::Values(SignalCase{"CtrlBreak", SIGINT, 255, "^C"},
                      SignalCase{"Terminate", SIGTERM, 128 + SIGTERM, ""},
                      SignalCase{"HangUp", SIGHUP, 128 + SIGHUP, ""},
                      SignalCase{"UserSignal1", SIGUSR1, EndedByTheSignal, ""},
                      SignalCase{"Alarm", SIGALRM, EndedByTheSignal, ""},
                      SignalCase{"CpuTimeLimit", SIGXCPU, EndedByTheSignal, ""},
                      SignalCase{"Abort", SIGABRT, EndedByTheSignal, ""},
                      SignalCase{"RealTime", SIGRTMIN + 3, EndedByTheSignal, ""}),
    ByLabel());

TEST(FrontSignalAtQuestion, CtrlBreakPutsCaretCAtTheStartOfTheNextLine) {
    QuestionSetup setup;
    Session session(setup.Options);
    ASSERT_TRUE(session.WaitForText(Question)) << Describe(session.CurrentScreen());
    ASSERT_TRUE(session.WaitForKeyRead());
    session.SendSignal(SIGINT);
    const RunResult r = session.Finish();
    EXPECT_EQ(r.ExitStatus, 255) << Outcome(r);
    EXPECT_EQ(r.Screen.Row(5), "^C") << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, 6) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorColumn, 1) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.Text().find("Aborting"), std::string::npos) << Describe(r.Screen);
    EXPECT_EQ(r.Stdout.find("Runtime error"), std::string::npos) << r.Stdout;
}

// A Ctrl-C typed right behind the answer, among the keys that are dropped, is still a break.
TEST(FrontSignalAtQuestion, CtrlCTypedWithTheAnswerBreaks) {
    QuestionSetup setup;
    Session session(setup.Options);
    ASSERT_TRUE(session.WaitForText(Question)) << Describe(session.CurrentScreen());
    ASSERT_TRUE(session.WaitForKeyRead());
    session.SendKeys("y\x03");
    const RunResult r = session.Finish();
    EXPECT_EQ(r.ExitStatus, 255) << Outcome(r);
    EXPECT_EQ(r.Screen.Row(5), "^C") << Describe(r.Screen);
    EXPECT_EQ(setup.Image(), OldImage) << "the file was touched";
    EXPECT_EQ(r.UnreadKeys, "");
    ExpectTerminalRestored(r);
}

// Keys typed while the program is stopped, then Ctrl-Break: the break wins, and the keys are
// dropped rather than left for the shell.
TEST(FrontSignalAtQuestion, CtrlBreakDiscardsKeysTypedAhead) {
    QuestionSetup setup;
    Session session(setup.Options);
    ASSERT_TRUE(session.WaitForText(Question)) << Describe(session.CurrentScreen());
    ASSERT_TRUE(session.WaitForKeyRead());
    session.SendSignal(SIGSTOP);
    ASSERT_TRUE(session.WaitUntilStopped());
    session.SendKeys("yes\r");
    ASSERT_TRUE(session.WaitForQueuedKeys(4));
    session.SendSignal(SIGINT);
    session.SendSignal(SIGCONT);
    const RunResult r = session.Finish();
    EXPECT_EQ(r.ExitStatus, 255) << Outcome(r);
    EXPECT_EQ(r.Screen.Row(5), "^C") << Describe(r.Screen);
    EXPECT_EQ(r.UnreadKeys, "") << "typed keys survived the break";
    EXPECT_EQ(setup.Image(), OldImage) << "the file was touched";
    ExpectTerminalRestored(r);
}

// Without a terminal (cron, a service, a script's pipe) one byte on standard input answers the
// question if it comes at once; nothing there, or an input that stays open and silent, is no
// answer, and the run says so under "Aborting." and ends within a moment. A job in the background
// of a terminal gets no key at all. /Y answers before anything is read.
enum class Place { NoTerminal, Background };

struct UnansweredCase {
    const char* Label;
    friend void PrintTo(const UnansweredCase& c, std::ostream* os) { *os << c.Label; }
    Place Where;
    std::string Input; // standard input, kept open after these bytes
    bool SlashY;       // /Y given
    bool Answered;     // the image is replaced
    std::string Line;  // the line under "Aborting."
};

const std::string NoTerminalLine =
    "An answer is needed, and no terminal shows the question: /Y answers yes.";
const std::string BackgroundLine =
    "An answer is needed, and none can be typed in the background: /Y answers yes.";

class FrontUnansweredQuestion : public ::testing::TestWithParam<UnansweredCase> {};

TEST_P(FrontUnansweredQuestion, EndsAtOnceUnlessSomethingAnswers) {
    const UnansweredCase& c = GetParam();
    QuestionSetup setup;
    std::vector<std::string> args = {"/A", "/DF"};
    if (c.SlashY) {
        args.push_back("/Y");
    }
    args.push_back(setup.Dir.File("img"));
    RunOptions options = setup.Options;
    options.Timeout = std::chrono::milliseconds(15000);
    if (c.Where == Place::NoTerminal) {
        options.Args = args;
        options.Terminal = false;
        options.Input = c.Input;
        options.KeepInputOpen = true;
    } else {
        // A shell with job control starts it in the background of the terminal.
        std::string command = "\"$QIV\"";
        for (const std::string& arg : args) {
            command += " '" + arg + "'";
        }
        options.Binary = "/bin/sh";
        options.Args = {"-c", "set -m; " + command + " & wait $!; echo \"status $?\""};
        options.Env["QIV"] = QivBinary();
    }
    Session session(options);
    RunResult r = session.Finish(); // nothing is typed: the run must not wait for it
    // The terminal's bytes and a log's lines alike: LF line ends, no blanks before them.
    std::string console;
    for (char ch : r.Console) {
        if (ch == '\n') {
            console.erase(console.find_last_not_of(' ') + 1);
        }
        if (ch != '\r') {
            console += ch;
        }
    }
    const int status = c.Where == Place::NoTerminal        ? r.ExitStatus
                       : r.Stdout.rfind("status ", 0) == 0 ? std::stoi(r.Stdout.substr(7))
                                                           : -1;

    EXPECT_FALSE(r.TimedOut) << "it waited for an answer\n" << Outcome(r);
    if (c.Answered) {
        EXPECT_EQ(status, 0) << Outcome(r);
        EXPECT_TRUE(setup.Image() == ExpectedImage(MakeRawDisk(DiskSectors), DiskSectors))
            << "the image is not the disk's";
        // The question stands as a key had answered it.
        EXPECT_NE(console.find(Question + "\n\nTotal sectors to read: 12\n"), std::string::npos)
            << console;
    } else {
        EXPECT_EQ(status, 1) << Outcome(r);
        const std::string below = c.Line.empty() ? "" : c.Line + "\n";
        EXPECT_NE(console.find(Question + "\nAborting.\n" + below), std::string::npos) << console;
        if (c.Line.empty()) {
            // A key that answered no is an answer: nothing is said to be missing.
            EXPECT_EQ(console.find("An answer is needed"), std::string::npos) << console;
        }
        EXPECT_EQ(console.find("Total sectors"), std::string::npos) << console;
        EXPECT_EQ(setup.Image(), OldImage) << "the refused file was touched";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, FrontUnansweredQuestion,
    ::testing::Values(
        UnansweredCase{"NoTerminalWithYesOnInput", Place::NoTerminal, "y\n", false, true, ""},
        UnansweredCase{"NoTerminalWithNoOnInput", Place::NoTerminal, "n\n", false, false, ""},
        UnansweredCase{"NoTerminalWithNothingOnInput", Place::NoTerminal, "", false, false,
                       NoTerminalLine},
        UnansweredCase{"NoTerminalAndSlashY", Place::NoTerminal, "n\n", true, true, ""},
        UnansweredCase{"Background", Place::Background, "", false, false, BackgroundLine},
        UnansweredCase{"BackgroundAndSlashY", Place::Background, "", true, true, ""}),
    ByLabel());

// At a terminal /Y answers before any key is read: nothing typed is taken, nothing is waited for.
TEST(FrontUnansweredQuestion, SlashYAtATerminalReadsNoKey) {
    QuestionSetup setup;
    setup.Options.Args = {"/A", "/DF", "/y", setup.Dir.File("img")};
    setup.Options.Timeout = std::chrono::milliseconds(15000);
    const RunResult r = qivtest::Run(setup.Options);
    EXPECT_EQ(r.ExitStatus, 0) << Outcome(r);
    EXPECT_EQ(r.Screen.Row(4), Question) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.Row(6), "Total sectors to read: 12") << Describe(r.Screen);
    EXPECT_TRUE(setup.Image() == ExpectedImage(MakeRawDisk(DiskSectors), DiskSectors));
    ExpectTerminalRestored(r);
}

} // namespace
