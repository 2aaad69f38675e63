// "/DF": whole disks copied into image files, read through the terminal the user sees, with the
// refusals, the retries of failing sectors and Ctrl-Break.
#include "e2e/conversion_helpers.h"
#include "faultlib/fault_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <thread>

namespace {

using namespace conversion;
using qivtest::FaultOp;
using qivtest::TempDir;

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// The heading rows of a copy of `total` sectors and the progress row after them, which must end
// with `values`; diskqiv ends that line when it ends, so the shell's prompt starts a line of its
// own.
void ExpectReadHeading(const qivtest::RunResult& result, int total, const std::string& values) {
    const qivtest::Screen& screen = result.Screen;
    const int heading = FindRow(screen, "Total sectors to read: ");
    ASSERT_NE(heading, 0) << Describe(result);
    EXPECT_EQ(screen.Row(heading), "Total sectors to read: " + std::to_string(total))
        << Describe(result);
    EXPECT_EQ(screen.Row(heading + 1), "") << Describe(result);
    EXPECT_EQ(screen.Row(heading + 2), ProgressRow(values)) << Describe(result);
    EXPECT_EQ(screen.CursorRow, heading + 3) << Describe(result);
    EXPECT_EQ(screen.CursorColumn, 1) << Describe(result);
}

struct CopyCase {
    int Sectors;
    int LastPercent;
    int LastSector;
    friend void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.Sectors << " sectors"; }
};

class DiskToFileCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(DiskToFileCopy, WholeDiskBecomesImageWithLastProgressValues) {
    const CopyCase c = GetParam();
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(c.Sectors);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    const std::string image = dir.File("copy.QIV");

    const auto result = qivtest::Run(DriveRun({"/A", "/DF", image}, dir.File("disk.raw")));

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    const std::string written = qivtest::ReadFile(image);
    EXPECT_EQ(written.size(), static_cast<size_t>(c.Sectors + 1) * RecordBytes);
    EXPECT_TRUE(Same(written, qivtest::ExpectedImage(disk, c.Sectors)));
    ExpectReadHeading(result, c.Sectors, ProgressValues(c.LastPercent, c.LastSector));
    EXPECT_EQ(qivtest::ReadFile(dir.File("disk.raw")), disk) << "the source disk was changed";
}

// The last update shows the sector just read (N - 1) and its share of N, rounded half up.
INSTANTIATE_TEST_SUITE_P(Sizes, DiskToFileCopy,
                         ::testing::Values(CopyCase{1, 0, 0}, CopyCase{99, 99, 98},
                                           CopyCase{100, 99, 99}, CopyCase{101, 99, 100},
                                           CopyCase{720, 100, 719}),
                         [](const auto& p) {
                             return "Of" + std::to_string(p.param.Sectors) + "Sectors";
                         });

TEST(DiskToFile, CopiesFat12FloppyOf2880Sectors) {
    TempDir dir;
    qivtest::MakeFat12Disk(dir.File("floppy.img"), 1440);
    const std::string disk = qivtest::ReadFile(dir.File("floppy.img"));
    ASSERT_EQ(disk.size(), 2880u * SectorBytes);

    const auto result =
        qivtest::Run(DriveRun({"/A", "/DF", dir.File("fat")}, dir.File("floppy.img")));

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("fat.QIV")), qivtest::ExpectedImage(disk, 2880)));
    ExpectReadHeading(result, 2880, ProgressValues(100, 2879));
}

TEST(DiskToFile, CopiesLoopDeviceInDriveB) {
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(720);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    std::string whyNot;
    auto loop = qivtest::LoopDevice::Attach(dir.File("disk.raw"), false, &whyNot);
    if (!loop) {
        GTEST_SKIP() << whyNot;
    }

    // Drive A: is empty, so anything copied came from B:.
    const auto result = qivtest::Run(
        DriveRun({"/B", "/DF", dir.File("loop.qiv")}, dir.File("missing"), loop->Path()));

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("loop.qiv")), qivtest::ExpectedImage(disk, 720)));
    ExpectReadHeading(result, 720, ProgressValues(100, 719));
}

// Checksums worked out by hand from the definition, not by the code under test: a sector of zeros
// gives 0, and a sector of one repeated byte gives 512 times that byte's step value.
TEST(DiskToFile, RecordsCarryChecksumsOfKnownSectors) {
    TempDir dir;
    std::string disk = qivtest::MakeRawDisk(5);
    const struct {
        int Sector;
        char Fill;
        int32_t Check;
    } known[] = {{1, '\x30', 26531840}, {2, '\0', 0}, {3, '\x1e', 33529344}, {4, '\xff', 2027520}};
    for (const auto& k : known) {
        disk.replace(static_cast<size_t>(k.Sector) * SectorBytes, SectorBytes,
                     std::string(SectorBytes, k.Fill));
    }
    qivtest::WriteFile(dir.File("disk.raw"), disk);

    const auto result =
        qivtest::Run(DriveRun({"/A", "/DF", dir.File("known.QIV")}, dir.File("disk.raw")));

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    const std::string image = qivtest::ReadFile(dir.File("known.QIV"));
    ASSERT_EQ(image.size(), 6u * RecordBytes);
    for (const auto& k : known) {
        const std::string record = Record(image, k.Sector + 1);
        const uint32_t check = static_cast<uint8_t>(record[0]) |
                               static_cast<uint8_t>(record[1]) << 8 |
                               static_cast<uint8_t>(record[2]) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(record[3])) << 24;
        EXPECT_EQ(check, static_cast<uint32_t>(k.Check)) << "record " << k.Sector + 1;
        EXPECT_EQ(record.substr(4), Sector(disk, k.Sector)) << "record " << k.Sector + 1;
    }
}

// A count the boot sector gives in bytes 19-20 is 1 to 65535 sectors: above 32767 it is not
// negative. A disk whose count is 0 there has none an image can hold, and nothing is written.
TEST(DiskToFile, CountsAbove32767AreCopiedWhole) {
    constexpr int Sectors = 40000;
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(Sectors);
    qivtest::WriteFile(dir.File("disk.raw"), disk);

    const auto result =
        qivtest::Run(DriveRun({"/A", "/DF", dir.File("big.QIV")}, dir.File("disk.raw")));

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    const std::string image = qivtest::ReadFile(dir.File("big.QIV"));
    EXPECT_EQ(image.substr(0, 4), std::string("\x40\x9C\x00\x00", 4));
    EXPECT_TRUE(Same(image, qivtest::ExpectedImage(disk, Sectors)));
    ExpectReadHeading(result, Sectors, ProgressValues(100, Sectors - 1));
}

struct UncountedCase {
    const char* Name;
    uint32_t LargeField; // boot sector bytes 32-35, where a larger disk keeps its count
    const char* Message;
    friend void PrintTo(const UncountedCase& c, std::ostream* os) { *os << c.Name; }
};

class DiskToFileUncounted : public ::testing::TestWithParam<UncountedCase> {};

TEST_P(DiskToFileUncounted, RefusedBeforeAnyFileIsWritten) {
    const UncountedCase c = GetParam();
    TempDir dir;
    std::string disk = qivtest::MakeRawDisk(5, 512, 0);
    for (int i = 0; i < 4; ++i) {
        disk[32 + i] = static_cast<char>(c.LargeField >> (8 * i));
    }
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    auto options = DriveRun({"/A", "/DF", dir.File("none.QIV")}, dir.File("disk.raw"));
    // Rules that never fail only log: every read of the first two sectors is counted.
    ArmFaults(options, dir.File("disk.raw"), {{FaultOp::Read, 0, 0}, {FaultOp::Read, 1, 0}},
              dir.File("faults.log"));

    const auto result = qivtest::Run(options);

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_NE(FindRow(result.Screen, c.Message), 0) << Describe(result);
    EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
    EXPECT_FALSE(Exists(dir.File("none.QIV")));
    EXPECT_FALSE(Exists(dir.File("none.QIV.part")));
    EXPECT_EQ(qivtest::CountAttempts(dir.File("faults.log"), FaultOp::Read, 0), 1);
    EXPECT_EQ(qivtest::CountAttempts(dir.File("faults.log"), FaultOp::Read, 1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, DiskToFileUncounted,
    ::testing::Values(UncountedCase{"Zero", 0, "This disk gives no sector count."},
                      UncountedCase{"OnlyInTheLargeField", 100000,
                                    "This disk has more sectors than an image file can hold."},
                      // A count an image could hold, where no image takes it from.
                      UncountedCase{"OnlyInTheLargeFieldAndSmall", 720,
                                    "This disk gives its sector count only in the 32-bit field."}),
    [](const auto& p) { return std::string(p.param.Name); });

struct AnswerCase {
    const char* Name;
    const char* Keys;
    bool Overwrites;
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.Name; }
};

class DiskToFileOverwrite : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(DiskToFileOverwrite, KeyDecidesWhetherExistingImageIsReplaced) {
    const AnswerCase c = GetParam();
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(100);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    // Longer than the new image, so a file that was not cut would keep a tail of it.
    const std::string old(80000, '\xEE');
    qivtest::WriteFile(dir.File("old.QIV"), old);

    qivtest::Session session(DriveRun({"/A", "/DF", dir.File("old.QIV")}, dir.File("disk.raw")));
    ASSERT_TRUE(session.WaitForText("File exists. Overwrite? (Y/N):") && session.WaitForKeyRead())
        << qivtest::Describe(session.CurrentScreen());
    session.SendKeys(c.Keys);
    const auto result = session.Finish();

    const std::string now = qivtest::ReadFile(dir.File("old.QIV"));
    const int question = FindRow(result.Screen, "File exists. Overwrite? (Y/N):");
    ASSERT_NE(question, 0) << Describe(result);
    if (c.Overwrites) {
        EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
        EXPECT_TRUE(Same(now, qivtest::ExpectedImage(disk, 100)));
        ExpectReadHeading(result, 100, ProgressValues(99, 99));
    } else {
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_EQ(result.Screen.Row(question + 1), "Aborting.") << Describe(result);
        EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
        EXPECT_EQ(now, old) << "the declined file was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, DiskToFileOverwrite,
                         ::testing::Values(AnswerCase{"LowerY", "y", true},
                                           AnswerCase{"UpperY", "Y", true},
                                           AnswerCase{"UpperN", "N", false},
                                           AnswerCase{"OtherKey", "x", false},
                                           AnswerCase{"FunctionKey", "\x1b[15~", false}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(DiskToFile, WithoutTerminalEndOfInputDeclinesOverwrite) {
    TempDir dir;
    qivtest::WriteFile(dir.File("disk.raw"), qivtest::MakeRawDisk(10));
    qivtest::WriteFile(dir.File("old.QIV"), "keep me");
    auto options = DriveRun({"/A", "/DF", dir.File("old.QIV")}, dir.File("disk.raw"));
    options.Terminal = false;

    const auto result = qivtest::Run(options);

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_NE(result.Console.find("File exists. Overwrite? (Y/N):\nAborting.\n"), std::string::npos)
        << "console: " << result.Console;
    EXPECT_EQ(qivtest::ReadFile(dir.File("old.QIV")), "keep me");
}

class DiskToFileNoDisk : public ::testing::TestWithParam<NoDiskCase> {};

// A copy that did not happen is no success: status 1, so that `diskqiv ... && rm old` stops.
TEST_P(DiskToFileNoDisk, ReportsNoDiskAndCreatesNoFile) {
    TempDir dir;
    if (GetParam().ZeroLengthFile) {
        qivtest::WriteFile(dir.File("drive"), "");
    }

    const auto result = qivtest::Run(DriveRun({"/A", "/DF", dir.File("img")}, dir.File("drive")));

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const int first = FindRow(result.Screen, "Error: There was no disk in the drive");
    ASSERT_NE(first, 0) << Describe(result);
    EXPECT_EQ(result.Screen.Row(first + 1), "or it was not formatted.") << Describe(result);
    EXPECT_EQ(result.Screen.Row(first + 2), dir.File("drive") + ": " + GetParam().Reason)
        << Describe(result);
    EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
    EXPECT_FALSE(Exists(dir.File("img.QIV")));
    EXPECT_FALSE(Exists(dir.File("img.QIV.part")));
}

INSTANTIATE_TEST_SUITE_P(Drives, DiskToFileNoDisk, ::testing::ValuesIn(NoDiskCases),
                         [](const auto& p) { return std::string(p.param.Name); });

struct SectorSizeCase {
    uint16_t BytesPerSector;
    bool ImageExists; // then the question is answered "y" first
    friend void PrintTo(const SectorSizeCase& c, std::ostream* os) {
        *os << c.BytesPerSector << " bytes" << (c.ImageExists ? " over an existing image" : "");
    }
};

class DiskToFileSectorSize : public ::testing::TestWithParam<SectorSizeCase> {};

TEST_P(DiskToFileSectorSize, RefusesDiskAndLeavesFilesAlone) {
    const SectorSizeCase c = GetParam();
    TempDir dir;
    qivtest::WriteFile(dir.File("disk.raw"), qivtest::MakeRawDisk(720, c.BytesPerSector));
    if (c.ImageExists) {
        qivtest::WriteFile(dir.File("odd.QIV"), "an older image");
    }

    qivtest::Session session(DriveRun({"/A", "/DF", dir.File("odd")}, dir.File("disk.raw")));
    if (c.ImageExists) {
        ASSERT_TRUE(session.WaitForText("Overwrite? (Y/N):") && session.WaitForKeyRead())
            << qivtest::Describe(session.CurrentScreen());
        session.SendKeys("y");
    }
    const auto result = session.Finish();

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_NE(FindRow(result.Screen, "This disk has an unknown bytes per sector."), 0)
        << Describe(result);
    EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
    if (c.ImageExists) {
        EXPECT_EQ(qivtest::ReadFile(dir.File("odd.QIV")), "an older image");
    } else {
        EXPECT_FALSE(Exists(dir.File("odd.QIV")));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DiskToFileSectorSize,
                         ::testing::Values(SectorSizeCase{256, false}, SectorSizeCase{1024, true}),
                         [](const auto& p) {
                             return "Of" + std::to_string(p.param.BytesPerSector) + "Bytes" +
                                    (p.param.ImageExists ? "OverExistingImage" : "");
                         });

class DiskToFileReadRetry : public ::testing::TestWithParam<int> {};

TEST_P(DiskToFileReadRetry, SectorThatReadsInTheEndIsAccepted) {
    const int failures = GetParam();
    constexpr int Bad = 42;
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(100);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    auto options = DriveRun({"/A", "/DF", dir.File("retry.QIV")}, dir.File("disk.raw"));
    ArmFaults(options, dir.File("disk.raw"), {{FaultOp::Read, Bad, failures}},
              dir.File("faults.log"));

    const auto result = qivtest::Run(options);

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(qivtest::CountAttempts(dir.File("faults.log"), FaultOp::Read, Bad), failures + 1);
    // Shown after the progress values of the sector before, counted up, then blanked.
    const std::string plain = PlainConsole(result.Console);
    EXPECT_NE(plain.find(ProgressValues(Bad - 1, Bad - 1) + RetryTrace(failures)),
              std::string::npos)
        << Excerpt(plain);
    const std::string image = qivtest::ReadFile(dir.File("retry.QIV"));
    EXPECT_EQ(Record(image, Bad + 1).substr(4), Sector(disk, Bad)) << "the retried sector";
    EXPECT_TRUE(Same(image, qivtest::ExpectedImage(disk, 100)));
    ExpectReadHeading(result, 100, ProgressValues(99, 99));
}

// One failure; and 19, so that the 20th and last allowed read is the one that succeeds.
INSTANTIATE_TEST_SUITE_P(Failures, DiskToFileReadRetry, ::testing::Values(1, 19),
                         [](const auto& p) { return std::to_string(p.param) + "Failures"; });

TEST(DiskToFile, SectorThatNeverReadsEndsCopyAfterFlushedBatches) {
    constexpr int Bad = 250;
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(720);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    auto options = DriveRun({"/A", "/DF", dir.File("bad.QIV")}, dir.File("disk.raw"));
    ArmFaults(options, dir.File("disk.raw"), {{FaultOp::Read, Bad, -1}}, dir.File("faults.log"));

    const auto result = qivtest::Run(options);

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(qivtest::CountAttempts(dir.File("faults.log"), FaultOp::Read, Bad), 20);
    // Sector 249 was the last one shown (35 percent), then the counts 1 to 19 and the message.
    const std::string row = ProgressRow(ProgressValues(35, Bad - 1)) + " ERROR  19" +
                            " There was a problem reading the disk.";
    const int progress = FindRow(result.Screen, "Percent Finished:");
    ASSERT_NE(progress, 0) << Describe(result);
    EXPECT_EQ(result.Screen.Row(progress), row) << Describe(result);
    // The system's reason follows on a line of its own.
    EXPECT_EQ(result.Screen.Row(progress + 1), dir.File("disk.raw") + ": Input/output error")
        << Describe(result);
    const std::string plain = PlainConsole(result.Console);
    EXPECT_NE(plain.find(RetryTrace(19, " There was a problem reading the disk.")),
              std::string::npos)
        << Excerpt(plain);
    // No image under the name; every sector read before the bad one is kept beside it, the
    // staged ones too, and the last line says where.
    EXPECT_FALSE(Exists(dir.File("bad.QIV")));
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("bad.QIV.part")),
                     qivtest::ExpectedImage(disk, 720).substr(0, (Bad + 1) * RecordBytes)));
    EXPECT_NE(result.Console.find(
                  KeptLine(dir.File("bad.QIV.part"), dir.File("disk.raw"), dir.File("bad.QIV"))),
              std::string::npos)
        << Describe(result);
}

TEST(DiskToFile, CtrlBreakDuringCopyKeepsWholeRecords) {
    // Big enough that the copy is still running after several batches have been flushed.
    constexpr int Sectors = 20000;
    constexpr int Seen = 300;
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(Sectors);
    qivtest::WriteFile(dir.File("disk.raw"), disk);

    auto options = DriveRun({"/A", "/DF", dir.File("break.QIV")}, dir.File("disk.raw"));
    OnASlowDrive(options, dir.File("disk.raw"));
    qivtest::Session session(options);
    ASSERT_TRUE(session.WaitForText("Total sectors to read: 20000"))
        << qivtest::Describe(session.CurrentScreen());
    const qivtest::Screen screen = WaitUntilShown(session, Seen);
    ASSERT_GE(ShownNumber(screen), Seen) << qivtest::Describe(screen);
    // Ctrl-S holds the output, so the copy cannot run to its end before the break arrives;
    // Ctrl-Q lets it go on to the console write where the break is acted on. The terminal takes
    // typed keys in a moment of its own, the signal at once: the Ctrl-S must have been taken
    // before the break, or the break's dropping of typed keys could hold the output for good.
    session.SendKeys("\x13");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session.SendSignal(SIGINT);
    session.SendKeys("\x11");
    const auto result = session.Finish();

    ASSERT_EQ(result.ExitStatus, 255) << Describe(result);
    const int progress = FindRow(result.Screen, "Percent Finished:");
    EXPECT_NE(result.Screen.Row(progress).find("^C"), std::string::npos) << Describe(result);
    EXPECT_NE(result.Console.find(KeptLine(dir.File("break.QIV.part"), dir.File("disk.raw"),
                                           dir.File("break.QIV"))),
              std::string::npos)
        << Describe(result);
    EXPECT_FALSE(Exists(dir.File("break.QIV")));
    const std::string image = qivtest::ReadFile(dir.File("break.QIV.part"));
    ASSERT_EQ(image.size() % RecordBytes, 0u) << image.size() << " bytes";
    ASSERT_GE(image.size(), static_cast<size_t>(RecordBytes));
    const size_t records = image.size() / RecordBytes - 1;
    // Every sector read is kept, the last one the screen shows and the staged ones before it.
    EXPECT_GE(records, static_cast<size_t>(Seen));
    EXPECT_EQ(records, static_cast<size_t>(ShownNumber(result.Screen)) + 1) << Describe(result);
    EXPECT_LT(records, static_cast<size_t>(Sectors));
    EXPECT_TRUE(
        Same(image, qivtest::ExpectedImage(disk, Sectors).substr(0, (records + 1) * RecordBytes)));
}

struct NameCase {
    const char* Name;
    std::vector<std::string> Args; // "@" stands for the folder of the run
    const char* Created;           // relative to that folder
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.Name; }
};

class DiskToFileImageName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DiskToFileImageName, NameIsCompletedWhereItHasNoExtension) {
    const NameCase c = GetParam();
    TempDir drives;
    TempDir dir;
    std::filesystem::create_directory(dir.File("sub"));
    const std::string disk = qivtest::MakeRawDisk(3);
    qivtest::WriteFile(drives.File("disk.raw"), disk);
    std::vector<std::string> args;
    for (const std::string& arg : c.Args) {
        args.push_back(arg[0] == '@' ? dir.Path() + arg.substr(1) : arg);
    }
    auto options = DriveRun(args, drives.File("disk.raw"));
    options.WorkDir = dir.Path();

    const auto result = qivtest::Run(options);

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (entry.is_regular_file()) {
            files.insert(std::filesystem::relative(entry.path(), dir.Path()).string());
        }
    }
    EXPECT_EQ(files, std::set<std::string>{c.Created});
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File(c.Created)), qivtest::ExpectedImage(disk, 3)));
}

// An image copied off DOS media by mtools is often lower case: a name completed with .QIV means
// the file that differs only in the case of those three letters, for the question and for /FD.
TEST(DiskToFile, TheDefaultExtensionInAnyCaseNamesTheImage) {
    for (const char* existing : {"disk1.qiv", "disk1.Qiv", "disk1.qIV"}) {
        TempDir dir;
        const std::string disk = qivtest::MakeRawDisk(30);
        const std::string other = OtherDisk(30);
        qivtest::WriteFile(dir.File(existing), qivtest::ExpectedImage(disk, 30));
        qivtest::WriteFile(dir.File("target.raw"), other);
        auto back = DriveRun({"/A", "/FD", "disk1"}, dir.File("target.raw"));
        back.WorkDir = dir.Path();
        const auto restored = qivtest::Run(back);
        EXPECT_EQ(restored.ExitStatus, 0) << existing << "\n" << Describe(restored);
        EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), disk)) << existing;

        qivtest::WriteFile(dir.File("source.raw"), other);
        auto again = DriveRun({"/A", "/DF", "disk1"}, dir.File("source.raw"));
        again.WorkDir = dir.Path();
        qivtest::Session session(again);
        ASSERT_TRUE(session.WaitForText("Overwrite? (Y/N):") && session.WaitForKeyRead())
            << existing;
        session.SendKeys("y");
        EXPECT_EQ(session.Finish().ExitStatus, 0) << existing;
        EXPECT_TRUE(Same(qivtest::ReadFile(dir.File(existing)), qivtest::ExpectedImage(other, 30)))
            << existing;
        EXPECT_FALSE(Exists(dir.File("disk1.QIV"))) << existing;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, DiskToFileImageName,
    ::testing::Values(NameCase{"InWorkingFolder", {"/A", "/DF", "backup"}, "backup.QIV"},
                      NameCase{"AbsolutePath", {"/A", "/DF", "@/sub/disk"}, "sub/disk.QIV"},
                      NameCase{"OwnExtensionKept", {"/A", "/DF", "name.img"}, "name.img"},
                      NameCase{"GluedSwitches", {"/a/df", "glued"}, "glued.QIV"}),
    [](const auto& p) { return std::string(p.param.Name); });

} // namespace
