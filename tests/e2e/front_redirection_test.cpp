// The console follows standard error as the shell redirects it: at a terminal, `2>log` and
// `>log 2>&1` put the console's text in the file, as the log it is wherever standard error is no
// terminal.
#include "e2e/front_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/resource.h>

using namespace qivtest;
using namespace fronttest;

namespace {

const std::string Banner = "Disk QIV v1.00 - whole floppy disks to image files and back\n"
                           "Written for Linux by the qiv developers.\n\n";

// `diskqiv /A /DF LIMITED >log 2>&1` typed at a terminal, the image file stopped by a file-size
// limit part way: the log holds every line, the report after the progress line that came before
// it on the screen, then the reason and the file that keeps what was read; the terminal gets
// nothing.
TEST(FrontRedirection, ALogOfBothStreamsHasThemInTheOrderOfTheScreen) {
    TempDir dir;
    WriteFile(dir.File("disk"), MakeRawDisk(30));
    RunOptions options;
    options.Args = {"/A", "/DF", "LIMITED"};
    options.Env = {{"QIV_DRIVE_A", dir.File("disk")}};
    options.WorkDir = dir.Path();
    options.StandardErrorFile = dir.File("log");
    options.StandardOutputToo = true;
    const RunResult r = RunWithFileSizeLimit(options, 2000);

    EXPECT_EQ(r.ExitStatus, 101) << Outcome(r);
    EXPECT_EQ(r.Console, "") << "the terminal got console text";
    EXPECT_EQ(r.Stdout, "");
    const std::string log = ReadFile(dir.File("log"));
    // The records of the batch are counted up to the one the limit cut short.
    const std::regex expected(Banner +
                              "\nTotal sectors to read: 30\n\n"
                              "Percent Finished:   97    29 Writting buffer:    3\n"
                              "Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n"
                              "LIMITED\\.QIV: File too large\n"
                              "What was read so far is kept in LIMITED\\.QIV\\.part: "
                              "\"qivtool rescue [^ ]*/disk LIMITED\\.QIV\" finishes it\\.\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

// `diskqiv /A /DF img 2>log` at a terminal: the question is in the log, where nobody sees it while
// the keyboard is read, so no key is waited for: the log says an answer was needed, and the run
// ends at once; with /Y the question is answered yes without a key. Nothing of the console
// reaches the terminal either way.
TEST(FrontRedirection, AQuestionInTheLogEndsTheRunUnlessSlashYAnswersIt) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "with /Y" : "without /Y");
        TempDir dir;
        const std::string disk = MakeRawDisk(12);
        WriteFile(dir.File("disk"), disk);
        WriteFile(dir.File("img.QIV"), "old");
        RunOptions options;
        options.Args = {"/A", "/DF", dir.File("img")};
        if (yes) {
            options.Args.insert(options.Args.begin() + 2, "/Y");
        }
        options.Env = {{"QIV_DRIVE_A", dir.File("disk")}};
        options.StandardErrorFile = dir.File("log");
        options.Timeout = std::chrono::milliseconds(15000);
        const RunResult r = qivtest::Run(options); // no key is ever typed

        EXPECT_FALSE(r.TimedOut) << "it waited for a key nobody was asked for";
        if (yes) {
            EXPECT_EQ(r.ExitStatus, 0) << Outcome(r);
            EXPECT_TRUE(ReadFile(dir.File("img.QIV")) == ExpectedImage(disk, 12))
                << "not overwritten";
            EXPECT_EQ(ReadFile(dir.File("log")), Banner + "File exists. Overwrite? (Y/N):\n\n"
                                                          "Total sectors to read: 12\n\n"
                                                          "Percent Finished:   92    11\n");
        } else {
            EXPECT_EQ(r.ExitStatus, 1) << Outcome(r);
            EXPECT_EQ(ReadFile(dir.File("img.QIV")), "old");
            EXPECT_EQ(ReadFile(dir.File("log")),
                      Banner + "File exists. Overwrite? (Y/N):\nAborting.\n"
                               "An answer is needed, and no terminal shows the question: /Y "
                               "answers yes.\n");
        }
        EXPECT_EQ(r.Console, "") << "console text showed on the terminal";
        EXPECT_EQ(r.Stdout, "");
        EXPECT_TRUE(SameModes(r.ModesBefore, r.ModesAfter));
    }
}

} // namespace
