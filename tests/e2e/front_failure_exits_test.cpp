// The ways diskqiv gives up: the run-time failure report on standard output, a fatal message that
// continues a half-written line, and parameters that make no sense.
#include "e2e/front_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <vector>

using namespace qivtest;
using namespace fronttest;

namespace {

struct ReportCase {
    const char* Label;
    friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.Label; }
    std::string Name;    // image name under the scratch folder
    std::string Prepare; // "dir:" makes a folder, "file:" a regular file, of the path after it
    int Code;
    std::string Reason; // the line after the report: a file under the scratch folder, the reason
};

class FrontRunTimeFailure : public ::testing::TestWithParam<ReportCase> {};

TEST_P(FrontRunTimeFailure, ReportGoesToStandardOutputAndTheCodeIsTheExitStatus) {
    const ReportCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.File("disk"), MakeRawDisk(8));
    if (c.Prepare.rfind("dir:", 0) == 0) {
        std::filesystem::create_directory(dir.File(c.Prepare.substr(4)));
    } else if (c.Prepare.rfind("file:", 0) == 0) {
        WriteFile(dir.File(c.Prepare.substr(5)), "x");
    }
    RunOptions options;
    options.Args = {"/A", "/DF", dir.File(c.Name)};
    options.Env = {{"QIV_DRIVE_A", dir.File("disk")}, {"QIV_DRIVE_B", dir.File("none")}};
    const RunResult r = qivtest::Run(options);

    char code[4];
    snprintf(code, sizeof code, "%03d", c.Code);
    const std::regex report(std::string("Runtime error ") + code +
                            " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");
    EXPECT_TRUE(std::regex_match(r.Stdout, report)) << "stdout: \"" << r.Stdout << "\"";
    EXPECT_EQ(r.ExitStatus, c.Code) << Outcome(r);
    EXPECT_EQ(r.Screen.Text().find("Runtime"), std::string::npos) << Describe(r.Screen);
    EXPECT_EQ(r.Console.find("Runtime"), std::string::npos);
    // Under the banner, one line names the file and gives the system's reason.
    EXPECT_EQ(r.Screen.Row(4), dir.Path() + "/" + c.Reason) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, 5) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorColumn, 1) << Describe(r.Screen);
    EXPECT_TRUE(r.Screen.PenIsDefault) << Describe(r.Screen);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrontRunTimeFailure,
                         ::testing::Values(ReportCase{"MissingFolder", "missing/dir/img", "", 3,
                                                      "missing/dir/img.QIV: No such file or "
                                                      "directory"},
                                           ReportCase{"ThroughAFile", "plain/img", "file:plain", 3,
                                                      "plain/img.QIV: Not a directory"},
                                           // The new image is begun beside its name: the line
                                           // names the file that could not be made.
                                           ReportCase{"WorkNameIsAFolder", "taken",
                                                      "dir:taken.QIV.part", 5,
                                                      "taken.QIV.part: File exists"}),
                         ByLabel());

// The same failure at the same place gives the same location, run after run.
TEST(FrontRunTimeFailure, LocationIsStable) {
    TempDir dir;
    WriteFile(dir.File("disk"), MakeRawDisk(8));
    RunOptions options;
    options.Args = {"/a", "/df", dir.File("missing/img")};
    options.Env = {{"QIV_DRIVE_A", dir.File("disk")}};
    const RunResult first = qivtest::Run(options);
    options.Terminal = false;
    const RunResult second = qivtest::Run(options);
    ASSERT_EQ(first.ExitStatus, 3) << Outcome(first);
    EXPECT_EQ(first.Stdout, second.Stdout);
    EXPECT_EQ(second.Console.find("Runtime"), std::string::npos) << second.Console;
    // In a log too the reason is the last line.
    const std::string reason = dir.File("missing/img.QIV") + ": No such file or directory\n";
    ASSERT_GE(second.Console.size(), reason.size()) << second.Console;
    EXPECT_EQ(second.Console.substr(second.Console.size() - reason.size()), reason)
        << second.Console;
}

// An image whose first sector record fails its check, written back with /FD: the message follows
// the eleven blank columns of the progress line on the same row.
TEST(FrontFatalError, ContinuesThePartlyWrittenProgressLine) {
    TempDir dir;
    const std::string disk = MakeRawDisk(20);
    std::string image = ExpectedImage(disk, 20);
    image[RecordBytes + 4 + 100] ^= 0x01; // one bit of sector 0's data in record 1
    WriteFile(dir.File("img.QIV"), image);

    std::string target(disk.size(), '\0');
    target.replace(0, 512, disk.substr(0, 512)); // a formatted disk of the same size
    WriteFile(dir.File("target"), target);
    RunOptions back;
    back.Args = {"/A", "/FD", dir.File("img")};
    back.Env = {{"QIV_DRIVE_A", dir.File("target")}};
    const RunResult r = qivtest::Run(back);

    EXPECT_EQ(r.ExitStatus, 1) << Outcome(r);
    EXPECT_EQ(r.Screen.Row(5), "Total sectors to write: 20") << Describe(r.Screen);
    EXPECT_EQ(r.Screen.Row(7), "Percent Finished:           CRC failer on record #0001")
        << Describe(r.Screen);
    // The line under it says what is wrong with the record in words.
    EXPECT_EQ(r.Screen.Row(8), "Record 1 (sector 0) is damaged: its checksum is not its data's.")
        << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, 9) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorColumn, 1) << Describe(r.Screen);
    EXPECT_TRUE(ReadFile(dir.File("target")) == target) << "a sector was written";
}

struct BadInputCase {
    const char* Label;
    friend void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.Label; }
    std::vector<std::string> Args;
    int ExitStatus;
    std::string Message; // a row that must be on the screen, if any
};

class FrontBadInput : public ::testing::TestWithParam<BadInputCase> {};

// Drives name nothing and the working folder is empty: whatever the parameters, nothing may be
// created, and the program ends by one of its own ways out.
TEST_P(FrontBadInput, NeverCrashesAndNeverWrites) {
    const BadInputCase& c = GetParam();
    TempDir dir;
    const std::string work = dir.File("work");
    std::filesystem::create_directory(work);
    RunOptions options;
    options.Args = c.Args;
    options.Env = {{"QIV_DRIVE_A", dir.File("no-a")}, {"QIV_DRIVE_B", dir.File("no-b")}};
    options.WorkDir = work;
    options.Timeout = std::chrono::milliseconds(20000);
    const RunResult r = qivtest::Run(options);

    EXPECT_FALSE(r.TimedOut) << Outcome(r);
    EXPECT_EQ(r.Signal, 0) << Outcome(r);
    EXPECT_EQ(r.ExitStatus, c.ExitStatus) << Outcome(r);
    if (!c.Message.empty()) {
        const std::vector<std::string>& rows = r.Screen.Rows;
        EXPECT_NE(std::find(rows.begin(), rows.end(), c.Message), rows.end())
            << "expected the row \"" << c.Message << "\"\n"
            << Describe(r.Screen);
    }
    EXPECT_EQ(Listing(work), "") << "files were created";
    EXPECT_EQ(Listing(dir.Path()), "work ") << "files were created beside the work folder";
    EXPECT_EQ(r.Stdout, "");
}

const std::string NoDisk = "Error: There was no disk in the drive";
const std::string NoName = "No image file name was given.";
const std::string Folder = "The image file name is a folder, not a file.";
const std::string NothingDone =
    "Nothing was done: no /DF or /FD was given. \"diskqiv /?\" shows the usage page.";
const std::string Huge(100 * 1024, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontBadInput,
    ::testing::Values(
        BadInputCase{"UnknownSwitches", {"/X", "/Y", "/Z"}, 1, "Drive not specified."},
        BadInputCase{"UnknownSwitchWithDrive", {"/a", "/zz", "img"}, 1, NothingDone},
        BadInputCase{"DotsOnly", {"/a", "/df", "..."}, 1, NoDisk},
        BadInputCase{"TrailingDots", {"/a", "/df", "a.b.c."}, 1, NoDisk},
        BadInputCase{"DotInFolderOnly", {"/a", "/df", "x.d/img"}, 1, NoDisk},
        BadInputCase{"LeadingDot", {"/a", "/fd", ".hidden"}, 1, "File not found."},
        BadInputCase{"HugeName", {"/a", "/df", Huge}, 1, NoDisk},
        // The name looked for follows "File not found.", whole: its last row is the reason's.
        BadInputCase{"HugeNameBack", {"/b", "/fd", Huge}, 1, ".QIV: File name too long"},
        BadInputCase{"HugeFirstParameter", {Huge + "/df", "/a"}, 1, NoName},
        BadInputCase{"InvalidUtf8", {"/a", "/df", "\xff\xfe"}, 1, NoDisk},
        BadInputCase{"Utf8Letter", {"/a", "/fd", "\xc3\xa9"}, 1, "File not found."},
        BadInputCase{
            "ControlCharacters", {"/a", "/fd", "a\x01\x1b]0;x\x07z"}, 1, "File not found."},
        BadInputCase{"EscapeInSwitch", {"/a\x1b[2J", "/df", "img"}, 1, NoDisk},
        // No image name: switches alone last, or a name that ends in a separator.
        BadInputCase{"NameIsSwitches", {"/a/b/df/fd", "/DF"}, 1, NoName},
        BadInputCase{"NoNameAfterSwitches", {"/a", "/df"}, 1, NoName},
        // /Y is a switch like the others: last, where the name stands, it leaves no name.
        BadInputCase{"SlashYLast", {"/a", "/df", "img", "/y"}, 1, NoName},
        BadInputCase{"NameEndsInSlash", {"/a", "/df", "sub/"}, 1, NoName},
        BadInputCase{"NameIsTheRoot", {"/a", "/fd", "/"}, 1, NoName},
        // A name that is a folder once completed is said to be one.
        BadInputCase{"NameIsTheWorkingFolder", {"/a", "/df", "."}, 1, Folder},
        BadInputCase{"NameIsTheParentFolder", {"/b", "/fd", ".."}, 1, Folder},
        BadInputCase{"SlashOnly", {"/"}, 1, "Drive not specified."}),
    ByLabel());

} // namespace
