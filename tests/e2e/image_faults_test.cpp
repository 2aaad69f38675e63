// Real faults of the image file, met by the diskqiv binary as a user runs it: each ends the program
// with the run-time failure report on standard output and the failure code as exit status, and
// leaves the files as far as they were written.
#include "e2e/conversion_helpers.h"
#include "fixtures/disks.h"
#include "fixtures/immutable_file.h"
#include "harness/qiv_run.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qivtest;

RunOptions CopyRun(const std::vector<std::string>& args, const std::string& drive,
                   const std::string& workDir) {
    RunOptions options;
    options.Args = args;
    options.Env["QIV_DRIVE_A"] = drive;
    options.WorkDir = workDir;
    options.Timeout = std::chrono::milliseconds(20000);
    return options;
}

// The whole of standard output is the one report line, and the status is the code; the
// console's last line gives the file and the reason in words (`kept`: the line after it that
// names the file keeping what was read, as wide as it is, wrapped at the screen's edge).
void ExpectRunTimeFailure(const RunResult& result, int code, const std::string& reason,
                          const std::string& kept = "") {
    EXPECT_FALSE(result.TimedOut) << Describe(result.Screen);
    EXPECT_EQ(result.ExitStatus, code) << Describe(result.Screen);
    char digits[4];
    snprintf(digits, sizeof digits, "%03d", code);
    const std::regex report(std::string("Runtime error ") + digits +
                            " at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");
    EXPECT_TRUE(std::regex_match(result.Stdout, report)) << "standard output: " << result.Stdout;
    EXPECT_EQ(result.Screen.Text().find("Runtime error"), std::string::npos)
        << "the report goes to standard output, not the console";
    const int last = result.Screen.CursorRow - 1;
    const int keptRows = static_cast<int>((kept.size() + 79) / 80);
    EXPECT_EQ(result.Screen.Row(last - keptRows), reason) << Describe(result.Screen);
    std::string shown;
    for (int row = last - keptRows + 1; row <= last; ++row) {
        shown += result.Screen.Row(row);
    }
    EXPECT_EQ(shown, kept) << Describe(result.Screen);
    EXPECT_EQ(result.Screen.CursorColumn, 1) << Describe(result.Screen);
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

TEST(ImageFaults, DiskToFileIntoAMissingFolderIsPathNotFound) {
    TempDir dir;
    WriteFile(dir.File("disk.raw"), MakeRawDisk(30));
    const RunResult result = qivtest::Run(
        CopyRun({"/A", "/DF", dir.File("nofolder/DISK")}, dir.File("disk.raw"), dir.Path()));
    ExpectRunTimeFailure(result, 3, dir.File("nofolder/DISK.QIV") + ": No such file or directory");
    EXPECT_FALSE(Exists(dir.File("nofolder")));
}

TEST(ImageFaults, DiskToFileOverAFileNobodyMayWriteIsAccessDenied) {
    // The immutable attribute needs a real filesystem, which /var/tmp is more often than /tmp.
    TempDir dir("/var/tmp");
    WriteFile(dir.File("disk.raw"), MakeRawDisk(30));
    const std::string old = ExpectedImage(MakeRawDisk(5, 512, -1, 9), 5);
    std::string why;
    auto locked = ImmutableFile::Make(dir.File("LOCKED.QIV"), old, &why);
    if (!locked) {
        GTEST_SKIP() << why;
    }
    // The file exists, so the question is asked; the answer Y does not make a file that nobody
    // may write replaceable: the new image is refused before anything is begun.
    Session session(CopyRun({"/A", "/DF", "LOCKED"}, dir.File("disk.raw"), dir.Path()));
    ASSERT_TRUE(session.WaitForText("Overwrite? (Y/N):") && session.WaitForKeyRead())
        << Describe(session.CurrentScreen());
    session.SendKeys("y");
    const RunResult result = session.Finish();
    ExpectRunTimeFailure(result, 5, "LOCKED.QIV: Operation not permitted");
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("LOCKED.QIV")), old), "");
    EXPECT_FALSE(Exists(dir.File("LOCKED.QIV.part")));
}

TEST(ImageFaults, DiskToFileOntoAFullDeviceIsAShortWrite) {
    TempDir dir;
    WriteFile(dir.File("disk.raw"), MakeRawDisk(30));
    // The name gets the default extension, so /dev/full is reached through a link that has one.
    ASSERT_EQ(symlink("/dev/full", dir.File("FULL.QIV").c_str()), 0);
    Session session(CopyRun({"/A", "/DF", "FULL"}, dir.File("disk.raw"), dir.Path()));
    ASSERT_TRUE(session.WaitForText("Overwrite? (Y/N):")) << Describe(session.CurrentScreen());
    session.SendKeys("y");
    const RunResult result = session.Finish();
    ExpectRunTimeFailure(result, 101, "/dev/full: No space left on device");
}

TEST(ImageFaults, DiskToFileUnderAFileSizeLimitKeepsWhatFitted) {
    const std::string raw = MakeRawDisk(30);
    const std::string image = ExpectedImage(raw, 30);
    // Inside a record (the write stops short), and on a record boundary (the next one is refused).
    for (rlim_t limit : {rlim_t{2000}, rlim_t{4 * 516}}) {
        TempDir dir;
        WriteFile(dir.File("disk.raw"), raw);
        const RunResult result = RunWithFileSizeLimit(
            CopyRun({"/A", "/DF", "LIMITED"}, dir.File("disk.raw"), dir.Path()), limit);
        ExpectRunTimeFailure(
            result, 101, "LIMITED.QIV: File too large",
            conversion::KeptLine("LIMITED.QIV.part", dir.File("disk.raw"), "LIMITED.QIV"));
        EXPECT_FALSE(Exists(dir.File("LIMITED.QIV"))) << "limit " << limit;
        EXPECT_EQ(FirstDifference(ReadFile(dir.File("LIMITED.QIV.part")), image.substr(0, limit)),
                  "")
            << "limit " << limit;
    }
}

TEST(ImageFaults, FileToDiskFromAnEmptyImageIsAShortRead) {
    TempDir dir;
    const std::string disk = MakeRawDisk(30);
    WriteFile(dir.File("disk.raw"), disk);
    WriteFile(dir.File("EMPTY.QIV"), "");
    const RunResult result =
        qivtest::Run(CopyRun({"/A", "/FD", "EMPTY"}, dir.File("disk.raw"), dir.Path()));
    ExpectRunTimeFailure(result, 100, "EMPTY.QIV: the file ends before a record it must hold");
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.raw")), disk), "");
}

// The image is proved whole before the first sector is written, so nothing reaches the disk.
TEST(ImageFaults, FileToDiskFromAnImageOneByteShortIsAShortRead) {
    struct Case {
        int Sectors;
        int Written;
    };
    for (const Case c : {Case{30, 0}, Case{150, 0}}) {
        TempDir dir;
        const std::string source = MakeRawDisk(c.Sectors, 512, -1, 1);
        const std::string target = MakeRawDisk(c.Sectors, 512, -1, 2);
        std::string image = ExpectedImage(source, c.Sectors);
        image.pop_back();
        WriteFile(dir.File("SHORT.QIV"), image);
        WriteFile(dir.File("disk.raw"), target);
        const RunResult result =
            qivtest::Run(CopyRun({"/A", "/FD", "SHORT"}, dir.File("disk.raw"), dir.Path()));
        ExpectRunTimeFailure(result, 100, "SHORT.QIV: the file ends before a record it must hold");
        const size_t written = static_cast<size_t>(c.Written) * 512;
        EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.raw")),
                                  source.substr(0, written) + target.substr(written)),
                  "")
            << c.Sectors << " sectors";
    }
}

} // namespace
