// Where console text goes and what it carries besides text: standard error when there is no
// terminal, and on a terminal nothing but colour settings that are undone again.
#include "e2e/front_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qivtest;
using namespace fronttest;

namespace {

// Every ESC in `bytes` starts a colour setting "ESC [ digits and semicolons m"; gives the first
// one that does not, or nothing.
std::string FirstEscapeThatIsNoColour(const std::string& bytes) {
    for (size_t at = bytes.find('\x1b'); at != std::string::npos; at = bytes.find('\x1b', at + 1)) {
        size_t end = at + 1;
        bool ok = end < bytes.size() && bytes[end] == '[';
        for (++end; ok && end < bytes.size() && bytes[end] != 'm'; ++end) {
            ok = (bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';';
        }
        if (!ok || end >= bytes.size()) {
            return bytes.substr(at, 12);
        }
    }
    return "";
}

size_t CountEscapes(const std::string& bytes) {
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\x1b'));
}

TEST(FrontConsoleWithoutTerminal, UsageGoesToStandardErrorWithLineEnds) {
    TempDir dir;
    RunOptions options;
    options.Args = {"/?"};
    options.Env = {{"QIV_DRIVE_A", dir.File("none")}};
    options.Terminal = false;
    const RunResult r = qivtest::Run(options);
    EXPECT_EQ(r.ExitStatus, 0) << Outcome(r);
    EXPECT_EQ(r.Stdout, "");
    EXPECT_EQ(r.Console.rfind("Disk QIV v1.00", 0), 0u) << r.Console;
    // Without a terminal the console is a log: lines end in LF alone.
    const std::string usage = "\n\n\nCommand line syntax   :  QIV (switches) filename[.qiv]\n"
                              "Command line switches :\n\n/? This information page.\n"
                              "/A Use disk drive A:\n/B Use disk drive B:\n"
                              "/DF Convert disk to file\n/FD Convert file to disk\n\n"
                              "/Y Answer Y to \"File exists. Overwrite?\"\n";
    ASSERT_GE(r.Console.size(), usage.size());
    EXPECT_EQ(r.Console.substr(r.Console.size() - usage.size()), usage) << r.Console;
    EXPECT_EQ(CountEscapes(r.Console), 0u) << "no colours without a terminal";
}

struct PipedEndCase {
    const char* Label;
    friend void PrintTo(const PipedEndCase& c, std::ostream* os) { *os << c.Label; }
    std::vector<std::string> Args;
    int ExitStatus;
    std::string LastLine; // the end of the console's last line, line end included
    std::string Lines;    // lines the console holds before it
};

class FrontConsoleWithoutTerminalEnds : public ::testing::TestWithParam<PipedEndCase> {};

TEST_P(FrontConsoleWithoutTerminalEnds, MessagesGoToStandardErrorOnly) {
    const PipedEndCase& c = GetParam();
    TempDir dir;
    RunOptions options;
    options.Args = c.Args;
    options.Env = {{"QIV_DRIVE_A", dir.File("none")}, {"QIV_DRIVE_B", dir.File("none")}};
    options.WorkDir = dir.Path();
    options.Terminal = false;
    const RunResult r = qivtest::Run(options);
    EXPECT_EQ(r.ExitStatus, c.ExitStatus) << Outcome(r);
    EXPECT_EQ(r.Stdout, "");
    ASSERT_GE(r.Console.size(), c.LastLine.size()) << r.Console;
    EXPECT_EQ(r.Console.substr(r.Console.size() - c.LastLine.size()), c.LastLine) << r.Console;
    EXPECT_NE(r.Console.find(c.Lines), std::string::npos) << r.Console;
    EXPECT_EQ(CountEscapes(r.Console), 0u) << r.Console;
    EXPECT_EQ(r.Console.find('\r'), std::string::npos) << "a log's lines end in LF alone";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontConsoleWithoutTerminalEnds,
    ::testing::Values(
        PipedEndCase{"NoParameters", {}, 1, "\nNo paramaters were given.\n", "Disk QIV v1.00"},
        PipedEndCase{"NoDrive", {"/df", "img"}, 1, "\n\nDrive not specified.\n", "Disk QIV"},
        // The system named why the drive could not be read: the path and the reason follow.
        PipedEndCase{"NoDisk",
                     {"/a", "/df", "img"},
                     1,
                     "/none: No such file or directory\n",
                     "\nError: There was no disk in the drive\nor it was not formatted.\n"},
        // The name looked for follows the message, with the system's reason.
        PipedEndCase{"MissingImage",
                     {"/b", "/fd", "img"},
                     1,
                     "\n\nFile not found.\nimg.QIV: No such file or directory\n",
                     "Disk"}),
    ByLabel());

// Without a terminal (cron, a service, `2>log`) the console is a log: each line once, as the
// screen would show it at its end, so a copy of 2880 sectors logs a few lines, not thousands of
// in-place updates.
TEST(FrontConsoleWithoutTerminal, ACopyLogsEachLineOnce) {
    TempDir dir;
    WriteFile(dir.File("disk"), MakeRawDisk(2880));
    RunOptions options;
    options.Args = {"/A", "/DF", dir.File("img")};
    options.Env = {{"QIV_DRIVE_A", dir.File("disk")}};
    options.Terminal = false;
    const RunResult r = qivtest::Run(options);
    ASSERT_EQ(r.ExitStatus, 0) << r.Console;
    EXPECT_EQ(r.Console, "Disk QIV v1.00 - whole floppy disks to image files and back\n"
                         "Written for Linux by the qiv developers.\n\n\n"
                         "Total sectors to read: 2880\n\n"
                         "Percent Finished:  100  2879\n");
}

struct ColourCase {
    const char* Label;
    friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.Label; }
    bool SetNoColour;
    std::string NoColourValue;
};

class FrontColours : public ::testing::TestWithParam<ColourCase> {
  protected:
    RunOptions Options(const TempDir& dir, std::vector<std::string> args) const {
        RunOptions options;
        options.Args = std::move(args);
        options.Env = {{"QIV_DRIVE_A", dir.File("disk")}, {"QIV_DRIVE_B", dir.File("none")}};
        if (GetParam().SetNoColour) {
            options.Env["NO_COLOR"] = GetParam().NoColourValue;
        }
        return options;
    }
    // The program writes with the screen's normal attribute, which stands for the terminal's own
    // colours: no colour setting at all, so a light theme shows no dark bands.
    void ExpectColours(const RunResult& r, const char* what) const {
        EXPECT_EQ(CountEscapes(r.Console), 0u) << what << ": " << r.Console;
        EXPECT_EQ(FirstEscapeThatIsNoColour(r.Console), "") << what;
        EXPECT_TRUE(r.Screen.PenIsDefault) << what << "\n" << Describe(r.Screen);
    }
};

TEST_P(FrontColours, UsagePage) {
    TempDir dir;
    const RunResult r = qivtest::Run(Options(dir, {"/?"}));
    ASSERT_EQ(r.ExitStatus, 0) << Outcome(r);
    ExpectColours(r, "usage page");
}

// A copy rewrites its progress line hundreds of times: every update is wrapped the same way.
TEST_P(FrontColours, CopyWithProgressLine) {
    TempDir dir;
    WriteFile(dir.File("disk"), MakeRawDisk(150));
    const RunResult r = qivtest::Run(Options(dir, {"/A", "/DF", dir.File("img")}));
    ASSERT_EQ(r.ExitStatus, 0) << Outcome(r);
    EXPECT_EQ(r.Screen.Row(7), "Percent Finished:   99   149") << Describe(r.Screen);
    ExpectColours(r, "copy");
}

// While the program waits for a key the shell's colours are already back.
TEST_P(FrontColours, WaitingForAKey) {
    TempDir dir;
    WriteFile(dir.File("disk"), MakeRawDisk(4));
    WriteFile(dir.File("img.QIV"), "old");
    Session session(Options(dir, {"/A", "/DF", dir.File("img")}));
    ASSERT_TRUE(session.WaitForKeyRead()) << Describe(session.CurrentScreen());
    const Screen waiting = session.CurrentScreen();
    EXPECT_EQ(waiting.Row(4), "File exists. Overwrite? (Y/N):") << Describe(waiting);
    EXPECT_TRUE(waiting.PenIsDefault) << Describe(waiting);
    session.SendKeys("n");
    const RunResult r = session.Finish();
    EXPECT_EQ(r.ExitStatus, 1) << Outcome(r);
    ExpectColours(r, "question");
}

INSTANTIATE_TEST_SUITE_P(Cases, FrontColours,
                         ::testing::Values(ColourCase{"Default", false, ""},
                                           ColourCase{"NoColour", true, "1"},
                                           ColourCase{"NoColourAnyValue", true, "no"},
                                           ColourCase{"NoColourEmpty", true, ""}),
                         ByLabel());

} // namespace
