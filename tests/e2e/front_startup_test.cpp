// What diskqiv shows and how it ends before any copy starts: the banner, the usage page, the
// parameter errors, the choice of drive, and the Unix --help and --version.
#include "e2e/front_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qivtest;
using namespace fronttest;

namespace {

const std::vector<std::string> UsagePage = {
    "",
    "Command line syntax   :  QIV (switches) filename[.qiv]",
    "Command line switches :",
    "",
    "/? This information page.",
    "/A Use disk drive A:",
    "/B Use disk drive B:",
    "/DF Convert disk to file",
    "/FD Convert file to disk",
    "",
};
// The one switch added to the page, on the line under it: for scripts.
const std::string YesSwitchLine = "/Y Answer Y to \"File exists. Overwrite?\"";

// Drives that exist nowhere, so that no case here can touch a real floppy.
std::map<std::string, std::string> MissingDrives(const TempDir& dir) {
    return {{"QIV_DRIVE_A", dir.File("no-drive-a")}, {"QIV_DRIVE_B", dir.File("no-drive-b")}};
}

void ExpectBanner(const Screen& screen) {
    EXPECT_EQ(screen.Row(1).rfind("Disk QIV v1.00", 0), 0u) << Describe(screen);
    EXPECT_FALSE(screen.Row(2).empty()) << Describe(screen);
    EXPECT_EQ(screen.Row(3), "") << Describe(screen);
}

// The usage page in rows 4 to 13, right under the banner, and the /Y line in row 14.
void ExpectUsagePage(const Screen& screen) {
    for (size_t i = 0; i < UsagePage.size(); ++i) {
        EXPECT_EQ(screen.Row(static_cast<int>(4 + i)), UsagePage[i])
            << "usage line " << i + 1 << "\n"
            << Describe(screen);
    }
    EXPECT_EQ(screen.Row(14), YesSwitchLine) << Describe(screen);
}

const std::string NothingDone =
    "Nothing was done: no /DF or /FD was given. \"diskqiv /?\" shows the usage page.";

struct NoParameterCase {
    const char* Label;
    friend void PrintTo(const NoParameterCase& c, std::ostream* os) { *os << c.Label; }
    std::vector<std::string> Args;
};

class FrontNoParameters : public ::testing::TestWithParam<NoParameterCase> {};

TEST_P(FrontNoParameters, ShowUsageThenSayNoParametersAndExitOne) {
    TempDir dir;
    RunOptions options;
    options.Args = GetParam().Args;
    options.Env = MissingDrives(dir);
    const RunResult r = qivtest::Run(options);
    EXPECT_EQ(r.ExitStatus, 1) << Outcome(r);
    ExpectBanner(r.Screen);
    ExpectUsagePage(r.Screen);
    EXPECT_EQ(r.Screen.Row(15), "No paramaters were given.") << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, 16) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorColumn, 1) << Describe(r.Screen);
    EXPECT_EQ(r.Stdout, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontNoParameters,
    ::testing::Values(NoParameterCase{"None", {}}, NoParameterCase{"Empty", {""}},
                      NoParameterCase{"BlanksAndTab", {"  \t"}},
                      NoParameterCase{"SeveralBlank", {"", " ", "\t\n\r", "\x01\x1f"}}),
    ByLabel());

struct HelpCase {
    const char* Label;
    friend void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.Label; }
    std::vector<std::string> Args;
};

class FrontQuestionMark : public ::testing::TestWithParam<HelpCase> {};

// A readable disk in A: and the image's folder at hand: had any copy run, a file would appear.
TEST_P(FrontQuestionMark, ShowsUsageAndExitsZeroWithoutCopying) {
    TempDir dir;
    WriteFile(dir.File("disk-a"), MakeRawDisk(8));
    TempDir work;
    RunOptions options;
    options.Args = GetParam().Args;
    options.Env = {{"QIV_DRIVE_A", dir.File("disk-a")}, {"QIV_DRIVE_B", dir.File("disk-a")}};
    options.WorkDir = work.Path();
    const RunResult r = qivtest::Run(options);
    EXPECT_EQ(r.ExitStatus, 0) << Outcome(r);
    ExpectBanner(r.Screen);
    ExpectUsagePage(r.Screen);
    EXPECT_EQ(r.Screen.Row(15), "") << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, 15) << Describe(r.Screen);
    EXPECT_EQ(Listing(work.Path()), "") << "a conversion ran";
    EXPECT_EQ(r.Stdout, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontQuestionMark,
    ::testing::Values(HelpCase{"Alone", {"/?"}}, HelpCase{"AmongOthers", {"/a", "/?", "x"}},
                      HelpCase{"GluedToSwitch", {"/df/?"}}, HelpCase{"Last", {"x", "/?"}},
                      HelpCase{"AfterFullCommand", {"/A", "/DF", "/?"}},
                      HelpCase{"BeforeFullCommand", {"/?", "/a", "/df", "img"}},
                      HelpCase{"InsideGluedSwitches", {"/A/?/DF", "img"}},
                      HelpCase{"WithoutDrive", {"/?", "img"}}),
    ByLabel());

struct DriveErrorCase {
    const char* Label;
    friend void PrintTo(const DriveErrorCase& c, std::ostream* os) { *os << c.Label; }
    std::vector<std::string> Args;
};

class FrontNoDriveSwitch : public ::testing::TestWithParam<DriveErrorCase> {};

TEST_P(FrontNoDriveSwitch, SaysDriveNotSpecifiedAndExitsOne) {
    TempDir dir;
    RunOptions options;
    options.Args = GetParam().Args;
    options.Env = MissingDrives(dir);
    options.WorkDir = dir.Path();
    const RunResult r = qivtest::Run(options);
    EXPECT_EQ(r.ExitStatus, 1) << Outcome(r);
    ExpectBanner(r.Screen);
    EXPECT_EQ(r.Screen.Row(4), "Drive not specified.") << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, 5) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorColumn, 1) << Describe(r.Screen);
}

// A name that merely holds "/a" or "/b" in its path is no switch: only the last parameter is the
// name, and it joins the switch search only when it is made of switches alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontNoDriveSwitch,
    ::testing::Values(DriveErrorCase{"DirectionOnly", {"/DF", "img"}},
                      DriveErrorCase{"NameOnly", {"img"}},
                      DriveErrorCase{"DriveLetterWithoutSlash", {"A", "/df", "img"}},
                      DriveErrorCase{"DriveInsidePathName", {"/df", "/tmp/a/b/backup"}},
                      DriveErrorCase{"UnknownSwitches", {"/X", "/C", "/D"}},
                      DriveErrorCase{"BareSlash", {"/"}}),
    ByLabel());

struct DashedCase {
    const char* Label;
    friend void PrintTo(const DashedCase& c, std::ostream* os) { *os << c.Label; }
    std::vector<std::string> Args;
    std::string Message; // the message of the way out
    std::string Hint;    // the line under it
};

class FrontDashedSwitches : public ::testing::TestWithParam<DashedCase> {};

// Switches typed the Unix way are no switches: the message of what is then missing, and under it
// the line that says how they are typed, with the first such parameter as it should have been.
TEST_P(FrontDashedSwitches, AreToldThatSwitchesBeginWithASlash) {
    const DashedCase& c = GetParam();
    TempDir dir;
    RunOptions options;
    options.Args = c.Args;
    options.Env = MissingDrives(dir);
    options.WorkDir = dir.Path();
    const RunResult r = qivtest::Run(options);
    EXPECT_EQ(r.ExitStatus, 1) << Outcome(r);
    EXPECT_EQ(r.Screen.Row(4), c.Message) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.Row(5), c.Hint) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, 6) << Describe(r.Screen);
    EXPECT_EQ(Listing(dir.Path()), "") << "something was written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontDashedSwitches,
    ::testing::Values(DashedCase{"DriveAndDirection",
                                 {"-A", "-DF", "backup"},
                                 "Drive not specified.",
                                 "Switches begin with \"/\": /A, not -A."},
                      DashedCase{"DirectionOnly",
                                 {"/a", "-df", "backup"},
                                 NothingDone,
                                 "Switches begin with \"/\": /df, not -df."},
                      DashedCase{"Glued",
                                 {"-a-fd", "backup"},
                                 "Drive not specified.",
                                 "Switches begin with \"/\": /a/fd, not -a-fd."},
                      // Typed last, where the image name stands, it is still what was meant.
                      DashedCase{"AfterTheName",
                                 {"/A", "backup", "-DF"},
                                 NothingDone,
                                 "Switches begin with \"/\": /DF, not -DF."}),
    ByLabel());

// A drive and no direction (forgotten, or mistyped as /DG) does nothing: the banner, one line that
// says so and how to ask for the usage page, and status 1, so that a nightly job without a backup
// does not report success. A readable disk in both drives and the image's folder at hand: had a
// copy run, a file would appear.
TEST(FrontStartup, ADriveWithoutADirectionDoesNothingAndSaysSo) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"/a"},
                                               {"/B"},
                                               {"/A", "img"},
                                               {"/b", "/fx", "img"},
                                               {"/A", "/DG", "backup"},
                                               {"/A/D/F", "backup"}}) {
        TempDir dir;
        WriteFile(dir.File("disk"), MakeRawDisk(8));
        TempDir work;
        RunOptions options;
        options.Args = args;
        options.Env = {{"QIV_DRIVE_A", dir.File("disk")}, {"QIV_DRIVE_B", dir.File("disk")}};
        options.WorkDir = work.Path();
        const RunResult r = qivtest::Run(options);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(r.ExitStatus, 1) << Outcome(r);
        ExpectBanner(r.Screen);
        EXPECT_EQ(r.Screen.Row(4), NothingDone) << Describe(r.Screen);
        EXPECT_EQ(r.Screen.Text(), r.Screen.Row(1) + "\n" + r.Screen.Row(2) + "\n\n" + NothingDone)
            << Describe(r.Screen);
        EXPECT_EQ(r.Screen.CursorRow, 5) << Describe(r.Screen);
        EXPECT_EQ(r.Screen.CursorColumn, 1) << Describe(r.Screen);
        EXPECT_EQ(Listing(work.Path()), "") << "a conversion ran";
        EXPECT_EQ(r.Stdout, "");
    }
}

struct DriveChoiceCase {
    const char* Label;
    friend void PrintTo(const DriveChoiceCase& c, std::ostream* os) { *os << c.Label; }
    std::vector<std::string> Switches;
    bool DiskInA; // A: holds a readable disk and B: names nothing, or the other way round
    bool Copied;  // whether the drive used is the readable one
};

class FrontDriveChoice : public ::testing::TestWithParam<DriveChoiceCase> {};

TEST_P(FrontDriveChoice, DriveBWinsOverDriveA) {
    const DriveChoiceCase& c = GetParam();
    TempDir dir;
    const std::string disk = MakeRawDisk(12);
    WriteFile(dir.File("disk"), disk);
    RunOptions options;
    options.Args = c.Switches;
    options.Args.push_back(dir.File("img"));
    options.Env = {{"QIV_DRIVE_A", c.DiskInA ? dir.File("disk") : dir.File("missing")},
                   {"QIV_DRIVE_B", c.DiskInA ? dir.File("missing") : dir.File("disk")}};
    const RunResult r = qivtest::Run(options);
    // The drive that names nothing has no disk: a copy that did not happen ends with status 1.
    EXPECT_EQ(r.ExitStatus, c.Copied ? 0 : 1) << Outcome(r);
    if (c.Copied) {
        EXPECT_TRUE(ReadFile(dir.File("img.QIV")) == ExpectedImage(disk, 12)) << Outcome(r);
        EXPECT_EQ(r.Screen.Row(5), "Total sectors to read: 12") << Describe(r.Screen);
    } else {
        EXPECT_FALSE(Exists(dir.File("img.QIV"))) << Outcome(r);
        EXPECT_EQ(r.Screen.Row(4), "Error: There was no disk in the drive") << Describe(r.Screen);
        EXPECT_EQ(r.Screen.Row(5), "or it was not formatted.") << Describe(r.Screen);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontDriveChoice,
    ::testing::Values(DriveChoiceCase{"AOnlyDiskInA", {"/A", "/DF"}, true, true},
                      DriveChoiceCase{"BothDiskInA", {"/A", "/B", "/DF"}, true, false},
                      DriveChoiceCase{"BothReversedDiskInA", {"/b", "/a", "/df"}, true, false},
                      DriveChoiceCase{"BothGluedDiskInA", {"/a/b/df"}, true, false},
                      DriveChoiceCase{"BothDiskInB", {"/A", "/B", "/DF"}, false, true},
                      DriveChoiceCase{"BothReversedDiskInB", {"/B", "/A", "/DF"}, false, true},
                      DriveChoiceCase{"AOnlyDiskInB", {"/a", "/df"}, false, false}),
    ByLabel());

// --help: the title line, the usage page, then what the usage page cannot say on Linux, and where
// to turn for images without a drive and for a failing disk.
void ExpectHelp(const std::string& out) {
    std::string usage;
    for (const std::string& line : UsagePage) {
        usage += line + "\n";
    }
    usage += YesSwitchLine + "\n";
    EXPECT_EQ(out.rfind("Disk QIV v1.00", 0), 0u) << out;
    EXPECT_NE(out.find("\n" + usage), std::string::npos) << out;
    for (const char* needed :
         {"QIV_DRIVE_A", "/dev/fd0", "QIV_DRIVE_B", "/dev/fd1", "NO_COLOR",
          "Exit status:", "  255 ", "Runtime error NNN", "qivtool COMMAND", "\n  rescue   "}) {
        EXPECT_NE(out.find(needed), std::string::npos) << needed << " missing from\n" << out;
    }
    const std::string last = "\nMore: man diskqiv\n";
    ASSERT_GE(out.size(), last.size()) << out;
    EXPECT_EQ(out.substr(out.size() - last.size()), last) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out;
}

struct UnixOptionCase {
    const char* Label;
    friend void PrintTo(const UnixOptionCase& c, std::ostream* os) { *os << c.Label; }
    std::vector<std::string> Args;
    bool Terminal;
    bool Help;
};

class FrontUnixOptions : public ::testing::TestWithParam<UnixOptionCase> {};

TEST_P(FrontUnixOptions, AnswerOnStandardOutputAndExitZero) {
    const UnixOptionCase& c = GetParam();
    TempDir dir;
    RunOptions options;
    options.Args = c.Args;
    options.Env = MissingDrives(dir);
    options.Terminal = c.Terminal;
    const RunResult r = qivtest::Run(options);
    EXPECT_EQ(r.ExitStatus, 0) << Outcome(r);
    if (c.Help) {
        ExpectHelp(r.Stdout);
    } else {
        // The title line, then the version the build gives qivtool too.
        const size_t title = r.Stdout.find('\n');
        ASSERT_NE(title, std::string::npos) << r.Stdout;
        EXPECT_EQ(r.Stdout.rfind("Disk QIV v1.00", 0), 0u) << r.Stdout;
        EXPECT_EQ(r.Stdout.substr(title + 1), std::string("diskqiv ") + QIV_VERSION_TEXT + "\n");
    }
    EXPECT_EQ(r.Console, "") << "the console is not for these answers";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontUnixOptions,
    ::testing::Values(UnixOptionCase{"Help", {"--help"}, true, true},
                      UnixOptionCase{"HelpWithSwitches", {"/a", "/df", "--help"}, true, true},
                      UnixOptionCase{"HelpNoTerminal", {"--help"}, false, true},
                      UnixOptionCase{"ShortHelp", {"-h"}, true, true},
                      UnixOptionCase{"Version", {"--version"}, true, false},
                      UnixOptionCase{"VersionNoTerminal", {"--version", "/a"}, false, false}),
    ByLabel());

} // namespace
