// Ctrl-Break away from the terminal's key wait: in the middle of a copy, where it waits for the
// next console write, on the screen and in a log.
#include "e2e/conversion_helpers.h"
#include "e2e/front_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

using namespace qivtest;
using namespace fronttest;

namespace {

// A big disk on a slow drive, so the copy is still running when the test stops it.
constexpr int BigDisk = 32767;

TEST(FrontCtrlBreak, DuringACopyEndsTheProgressLineWithCaretC) {
    TempDir dir;
    WriteFile(dir.File("disk"), MakeRawDisk(BigDisk));
    RunOptions options;
    options.Args = {"/A", "/DF", dir.File("img")};
    options.Env = {{"QIV_DRIVE_A", dir.File("disk")}};
    conversion::OnASlowDrive(options, dir.File("disk"));
    Session session(options);
    ASSERT_TRUE(session.WaitForText("Percent Finished:")) << Describe(session.CurrentScreen());
    session.SendSignal(SIGSTOP);
    ASSERT_TRUE(session.WaitUntilStopped()) << "the copy ended before it could be stopped";
    session.SendSignal(SIGINT);
    session.SendSignal(SIGCONT);
    const RunResult r = session.Finish();

    EXPECT_EQ(r.ExitStatus, 255) << Outcome(r);
    // The break lands after the progress field, or after the batch counter of a flush.
    const std::string& row = r.Screen.Row(7);
    ASSERT_GE(row.size(), 30u) << Describe(r.Screen);
    EXPECT_EQ(row.substr(0, 17), "Percent Finished:") << Describe(r.Screen);
    EXPECT_EQ(row.substr(row.size() - 2), "^C") << Describe(r.Screen);
    EXPECT_TRUE(row.size() == 30 || row.find(" Writting buffer:") == 28) << Describe(r.Screen);
    // The last line names the file that keeps what was read, and how to finish it; nothing
    // stands under the name.
    const std::string kept =
        conversion::KeptLine(dir.File("img.QIV.part"), dir.File("disk"), dir.File("img.QIV"));
    EXPECT_EQ(r.Screen.Row(8), kept.substr(0, 80)) << Describe(r.Screen);
    EXPECT_NE(r.Console.find(kept), std::string::npos) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, 8 + static_cast<int>((kept.size() + 79) / 80))
        << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorColumn, 1) << Describe(r.Screen);
    EXPECT_EQ(r.Stdout, "");
    EXPECT_LT(ReadFile(dir.File("img.QIV.part")).size(), (BigDisk + 1) * RecordBytes);
    EXPECT_EQ(access(dir.File("img.QIV").c_str(), F_OK), -1);
    EXPECT_TRUE(SameModes(r.ModesBefore, r.ModesAfter));
    EXPECT_TRUE(r.Screen.PenIsDefault) << Describe(r.Screen);
}

// Ctrl-Break while a disk is being written: "^C", then the last line says what the disk holds.
TEST(FrontCtrlBreak, DuringAWriteBackSaysTheDiskHoldsPartOfTheImage) {
    TempDir dir;
    const std::string source = MakeRawDisk(BigDisk);
    WriteFile(dir.File("img.QIV"), ExpectedImage(source, BigDisk));
    WriteFile(dir.File("disk"), conversion::OtherDisk(BigDisk));
    RunOptions options = conversion::DriveRun({"/A", "/FD", dir.File("img")}, dir.File("disk"));
    conversion::OnASlowDrive(options, dir.File("disk"));
    Session session(options);
    ASSERT_GE(conversion::ShownNumber(conversion::WaitUntilShown(session, 100)), 100);
    session.SendSignal(SIGSTOP);
    ASSERT_TRUE(session.WaitUntilStopped()) << "the copy ended before it could be stopped";
    session.SendSignal(SIGINT);
    session.SendSignal(SIGCONT);
    const RunResult r = session.Finish();

    EXPECT_EQ(r.ExitStatus, 255) << Outcome(r);
    const int row = conversion::FindRow(r.Screen, "Percent Finished:");
    EXPECT_EQ(r.Screen.Row(row).substr(r.Screen.Row(row).size() - 2), "^C") << Describe(r.Screen);
    EXPECT_EQ(r.Screen.Row(row + 1), "The disk now holds only part of the image.")
        << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, row + 2) << Describe(r.Screen);
    // Sector 1 differs between the two disks: it is the image's now.
    EXPECT_TRUE(conversion::Sector(ReadFile(dir.File("disk")), 1) == conversion::Sector(source, 1))
        << "nothing was written: the test proves nothing";
}

struct PipedSignalCase {
    const char* Label;
    friend void PrintTo(const PipedSignalCase& c, std::ostream* os) { *os << c.Label; }
    int Signal;
    int ExitStatus;
    std::string LineEnd; // what ends the progress line in the log
};

class FrontSignalWithoutTerminal : public ::testing::TestWithParam<PipedSignalCase> {};

// Without a terminal the console is a log: the break ends the progress line there as it would on
// the screen, and the last line names the file that keeps what was read.
TEST_P(FrontSignalWithoutTerminal, DuringACopyEndsTheLogWithTheKeptFile) {
    const PipedSignalCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.File("disk"), MakeRawDisk(BigDisk));
    RunOptions options;
    options.Args = {"/A", "/DF", dir.File("img")};
    options.Env = {{"QIV_DRIVE_A", dir.File("disk")}};
    options.Terminal = false;
    conversion::OnASlowDrive(options, dir.File("disk"));
    Session session(options);
    ASSERT_TRUE(session.WaitForText("Total sectors to read:"));
    session.SendSignal(SIGSTOP);
    ASSERT_TRUE(session.WaitUntilStopped()) << "the copy ended before it could be stopped";
    session.SendSignal(c.Signal);
    session.SendSignal(SIGCONT);
    const RunResult r = session.Finish();

    EXPECT_EQ(r.ExitStatus, c.ExitStatus) << Outcome(r);
    const std::string end =
        c.LineEnd + "\n" +
        conversion::KeptLine(dir.File("img.QIV.part"), dir.File("disk"), dir.File("img.QIV")) +
        "\n";
    ASSERT_GE(r.Console.size(), end.size()) << r.Console;
    EXPECT_EQ(r.Console.substr(r.Console.size() - end.size()), end) << r.Console;
    EXPECT_EQ(access(dir.File("img.QIV").c_str(), F_OK), -1);
    EXPECT_EQ(r.Stdout, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, FrontSignalWithoutTerminal,
                         ::testing::Values(PipedSignalCase{"CtrlBreak", SIGINT, 255, "^C"},
                                           PipedSignalCase{"Terminate", SIGTERM, 128 + SIGTERM,
                                                           ""}),
                         ByLabel());

} // namespace
