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
    const std::string usage =
        "\r\n\r\n\r\nCommand line syntax   :  QIV (switches) filename[.qiv]\r\n"
        "Command line switches :\r\n\r\n/? This information page.\r\n"
        "/A Use disk drive A:\r\n/B Use disk drive B:\r\n"
        "/DF Convert disk to file\r\n/FD Convert file to disk\r\n\r\n";
    ASSERT_GE(r.Console.size(), usage.size());
    EXPECT_EQ(r.Console.substr(r.Console.size() - usage.size()), usage) << r.Console;
    EXPECT_EQ(CountEscapes(r.Console), 0u) << "no colours without a terminal";
}

struct PipedEndCase {
    const char* Label;
    friend void PrintTo(const PipedEndCase& c, std::ostream* os) { *os << c.Label; }
    std::vector<std::string> Args;
    int ExitStatus;
    std::string LastLine; // the console's last line, line end included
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
    EXPECT_EQ(CountEscapes(r.Console), 0u) << r.Console;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontConsoleWithoutTerminalEnds,
    ::testing::Values(
        PipedEndCase{"NoParameters", {}, 1, "\r\nNo paramaters were given.\r\n"},
        PipedEndCase{"NoDrive", {"/df", "img"}, 1, "\r\n\r\nDrive not specified.\r\n"},
        PipedEndCase{"NoDisk",
                     {"/a", "/df", "img"},
                     0,
                     "\r\nError: There was no disk in the drive\r\nor it was not formatted.\r\n"},
        PipedEndCase{"MissingImage", {"/b", "/fd", "img"}, 1, "\r\n\r\nFile not found.\r\n"}),
    ByLabel());

struct ColourCase {
    const char* Label;
    friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.Label; }
    bool SetNoColour;
    std::string NoColourValue;
    bool Coloured;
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
    void ExpectColours(const RunResult& r, const char* what) const {
        if (GetParam().Coloured) {
            EXPECT_GT(CountEscapes(r.Console), 0u) << what << ": no colours at all";
            EXPECT_EQ(FirstEscapeThatIsNoColour(r.Console), "") << what;
        } else {
            EXPECT_EQ(CountEscapes(r.Console), 0u) << what << ": " << r.Console;
        }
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
                         ::testing::Values(ColourCase{"Default", false, "", true},
                                           ColourCase{"NoColour", true, "1", false},
                                           ColourCase{"NoColourAnyValue", true, "no", false},
                                           ColourCase{"NoColourEmpty", true, "", true}),
                         ByLabel());

} // namespace
