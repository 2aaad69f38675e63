// A copy ended from outside half way: SIGTERM, SIGHUP and SIGQUIT end the program at once with
// 128 + the signal and the terminal as it was found, and whatever reached the file or the disk
// before the signal is whole and right.
#include "conversion_helpers.h"
#include "faultlib/fault_environment.h"
#include "front_support.h"

#include <csignal>
#include <filesystem>
#include <initializer_list>

using namespace qivtest;
using conversion::RecordBytes;
using conversion::SectorBytes;

namespace {

constexpr int BigDisk = 20000;

struct EndingSignal {
    const char* Label;
    int Signal;
    int ExitStatus;
    friend void PrintTo(const EndingSignal& c, std::ostream* os) { *os << c.Label; }
};

const EndingSignal EndingSignals[] = {
    {"SIGTERM", SIGTERM, 143},
    {"SIGHUP", SIGHUP, 129},
    {"SIGQUIT", SIGQUIT, 131},
};

// Runs the copy on a slow drive at `drivePath`, so it cannot end first, stops the program the
// moment its copy is seen under way, and delivers `signals` as it continues (Linux delivers the
// lowest-numbered first).
RunResult InterruptCopy(RunOptions options, const std::string& drivePath,
                        std::initializer_list<int> signals) {
    conversion::OnASlowDrive(options, drivePath);
    Session session(options);
    const qivtest::Screen screen = conversion::WaitUntilShown(session, 300);
    session.SendSignal(SIGSTOP);
    EXPECT_GE(conversion::ShownNumber(screen), 300) << Describe(screen);
    EXPECT_TRUE(session.WaitUntilStopped()) << "the copy ended before it could be stopped";
    for (const int signal : signals) {
        session.SendSignal(signal);
    }
    session.SendSignal(SIGCONT);
    return session.Finish();
}

class InterruptedCopy : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(InterruptedCopy, DiskToFileLeavesWholeRightRecords) {
    const EndingSignal& c = GetParam();
    TempDir dir;
    const std::string disk = MakeRawDisk(BigDisk);
    WriteFile(dir.File("disk"), disk);

    const RunResult r =
        InterruptCopy(conversion::DriveRun({"/A", "/DF", dir.File("img")}, dir.File("disk")),
                      dir.File("disk"), {c.Signal});

    EXPECT_EQ(r.ExitStatus, c.ExitStatus) << conversion::Describe(r);
    EXPECT_EQ(r.Stdout, "");
    EXPECT_TRUE(fronttest::SameModes(r.ModesBefore, r.ModesAfter));
    EXPECT_TRUE(r.Screen.PenIsDefault) << Describe(r.Screen);
    // Nothing stands under the name until the image is whole; what was read is kept beside it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("img.QIV")));
    EXPECT_NE(r.Console.find(conversion::KeptLine(dir.File("img.QIV.part"), dir.File("disk"),
                                                  dir.File("img.QIV"))),
              std::string::npos)
        << Describe(r.Screen);
    const std::string image = ReadFile(dir.File("img.QIV.part"));
    EXPECT_LT(image.size(), static_cast<size_t>(BigDisk + 1) * RecordBytes);
    EXPECT_EQ(image.size() % RecordBytes, 0u) << "a record was cut by the signal";
    EXPECT_TRUE(conversion::Same(image, ExpectedImage(disk, BigDisk).substr(0, image.size())));
    // Every sector read is kept, the ones staged since the last batch was written too: the last
    // one the screen shows, and all before it.
    const int shown = conversion::ShownNumber(r.Screen);
    ASSERT_GE(shown, 300) << Describe(r.Screen);
    EXPECT_EQ(image.size() / RecordBytes, static_cast<size_t>(shown) + 2) << Describe(r.Screen);
}

TEST_P(InterruptedCopy, FileToDiskLeavesAPrefixOfTheImageOnTheDisk) {
    const EndingSignal& c = GetParam();
    TempDir dir;
    const std::string source = MakeRawDisk(BigDisk);
    const std::string target = conversion::OtherDisk(BigDisk);
    WriteFile(dir.File("img.QIV"), ExpectedImage(source, BigDisk));
    WriteFile(dir.File("disk"), target);

    const RunResult r =
        InterruptCopy(conversion::DriveRun({"/A", "/FD", dir.File("img")}, dir.File("disk")),
                      dir.File("disk"), {c.Signal});

    EXPECT_EQ(r.ExitStatus, c.ExitStatus) << conversion::Describe(r);
    EXPECT_TRUE(fronttest::SameModes(r.ModesBefore, r.ModesAfter));
    EXPECT_TRUE(r.Screen.PenIsDefault) << Describe(r.Screen);
    const std::string written = ReadFile(dir.File("disk"));
    ASSERT_EQ(written.size(), target.size()) << "the drive file changed its size";
    // The disk holds the image's sectors up to some sector k and its old sectors after it.
    int k = 0;
    while (k < BigDisk && conversion::Sector(written, k) == conversion::Sector(source, k) &&
           conversion::Sector(source, k) != conversion::Sector(target, k)) {
        ++k;
    }
    EXPECT_LT(k, BigDisk) << "the copy was not interrupted";
    EXPECT_TRUE(conversion::Same(written.substr(static_cast<size_t>(k) * SectorBytes),
                                 target.substr(static_cast<size_t>(k) * SectorBytes)))
        << "sectors after the first one not written were changed (k = " << k << ")";
    // The last line says so.
    const int row = conversion::FindRow(r.Screen, "Percent Finished:");
    EXPECT_EQ(r.Screen.Row(row + 1), "The disk now holds only part of the image.")
        << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, row + 2) << Describe(r.Screen);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedCopy, ::testing::ValuesIn(EndingSignals),
                         fronttest::ByLabel());

// A Ctrl-C and an ending signal at once: the ending signal's status, whichever came first, and
// no "^C" (a hang-up is not turned into a break by a Ctrl-C behind it).
TEST(InterruptedCopyTwice, TheEndingSignalTakesThePlaceOfACtrlC) {
    const struct {
        const char* Label;
        int First; // delivered first, as the lower number
        int Second;
        int ExitStatus;
    } cases[] = {
        {"SIGHUP then SIGINT", SIGHUP, SIGINT, 129},
        {"SIGINT then SIGTERM", SIGINT, SIGTERM, 143},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir.File("disk"), MakeRawDisk(BigDisk));
        const RunResult r =
            InterruptCopy(conversion::DriveRun({"/A", "/DF", dir.File("img")}, dir.File("disk")),
                          dir.File("disk"), {c.First, c.Second});
        EXPECT_EQ(r.ExitStatus, c.ExitStatus) << c.Label << "\n" << conversion::Describe(r);
        EXPECT_EQ(r.Console.find("^C"), std::string::npos) << c.Label;
        EXPECT_TRUE(fronttest::SameModes(r.ModesBefore, r.ModesAfter)) << c.Label;
    }
}

// A signal that comes before /FD's first write, while it proves the image or reads the first batch
// again for the copy, ends the copy with the disk as it was: no track goes on first, and nothing
// says the disk holds part of the image.
TEST(InterruptedBeforeTheFirstWrite, LeavesTheDiskAsItWas) {
    // Every read of the image waits, as from slow storage, and the reads of one block of it are
    // written down as they begin: the signal is sent at the `Seen`th, well before the read ends.
    struct Case {
        const char* Label;
        int Signal;
        int ExitStatus;
        const char* ProgressRow; // at the end
        int Sectors;
        const char* DelayUs;
        int Watched; // the block of the image whose reads are written down
        int Seen;
        int Unread; // a block that is never read after the signal, or -1
    };
    // In a 2880-sector image, record 1200 is read in the 12th of the 29 batches that prove it,
    // record 2800 in the 28th; in a 200-sector image, block 50 in the proof's first batch and again
    // in the copy's first, just before the first track is written.
    constexpr int HalfWay = 1200 * RecordBytes / SectorBytes;
    constexpr int NearTheEnd = 2800 * RecordBytes / SectorBytes;
    const Case cases[] = {
        {"SIGINT in the proof", SIGINT, 255, "Percent Finished:           ^C", 2880, "100000",
         HalfWay, 1, NearTheEnd},
        {"SIGTERM in the proof", SIGTERM, 143, "Percent Finished:", 2880, "100000", HalfWay, 1,
         NearTheEnd},
        {"SIGHUP in the proof", SIGHUP, 129, "Percent Finished:", 2880, "100000", HalfWay, 1,
         NearTheEnd},
        {"SIGTERM after the proof", SIGTERM, 143, "Percent Finished:", 200, "500000", 50, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TempDir dir;
        const std::string source = MakeRawDisk(c.Sectors);
        const std::string target = conversion::OtherDisk(c.Sectors);
        WriteFile(dir.File("img.QIV"), ExpectedImage(source, c.Sectors));
        WriteFile(dir.File("disk"), target);
        RunOptions options =
            conversion::DriveRun({"/A", "/FD", dir.File("img.QIV")}, dir.File("disk"));
        std::vector<FaultRule> rules = {{FaultOp::Read, c.Watched, 0}};
        if (c.Unread >= 0) {
            rules.push_back({FaultOp::Read, c.Unread, 0});
        }
        for (const auto& [name, value] :
             FaultEnvironment(dir.File("img.QIV"), rules, dir.File("reads"))) {
            options.Env[name] = value;
        }
        options.Env[QIV_FAULT_DELAY_VARIABLE] = c.DelayUs;
        options.Preload.push_back(FaultLibraryPath());
        const std::string read = "read " + std::to_string(c.Watched) + " pass\n";
        Session session(options);
        ASSERT_TRUE(conversion::WaitForLines(dir.File("reads"), read, c.Seen))
            << "the image was never read";
        session.SendSignal(c.Signal);
        const RunResult r = session.Finish();

        EXPECT_EQ(r.ExitStatus, c.ExitStatus) << conversion::Describe(r);
        EXPECT_TRUE(conversion::Same(ReadFile(dir.File("disk")), target))
            << "the disk was written before the signal was acted on";
        const int row = conversion::FindRow(r.Screen, "Percent Finished:");
        ASSERT_GT(row, 0) << Describe(r.Screen);
        EXPECT_EQ(r.Screen.Row(row), c.ProgressRow) << Describe(r.Screen);
        EXPECT_EQ(r.Screen.Text().find("The disk now holds only part of the image."),
                  std::string::npos)
            << Describe(r.Screen);
        // Ended where the signal found it: no more of the image is read first.
        std::string reads;
        for (int i = 0; i < c.Seen; ++i) {
            reads += read;
        }
        EXPECT_EQ(ReadFile(dir.File("reads")), reads);
    }
}

} // namespace
