// "/FD": image files written back onto formatted disks, with the refusals, damaged and short
// images, and sectors that fail to write.
#include "e2e/conversion_helpers.h"
#include "faultlib/fault_control.h"
#include "fixtures/immutable_file.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace conversion;
using qivtest::FaultOp;
using qivtest::FaultRule;
using qivtest::TempDir;

// The target after a stop: its first `written` sectors from `source`, the rest as before.
std::string Spliced(const std::string& source, const std::string& before, int written) {
    const size_t cut = static_cast<size_t>(written) * SectorBytes;
    return source.substr(0, cut) + before.substr(cut);
}

// A target disk, an image of a source disk of the same size, both in `dir`.
struct Prepared {
    std::string Source;
    std::string Before; // the target disk before the run
    std::string Image;
};

Prepared Prepare(const TempDir& dir, int sectors) {
    Prepared s{qivtest::MakeRawDisk(sectors), OtherDisk(sectors), ""};
    s.Image = qivtest::ExpectedImage(s.Source, sectors);
    qivtest::WriteFile(dir.File("target.raw"), s.Before);
    qivtest::WriteFile(dir.File("image.QIV"), s.Image);
    return s;
}

// The last line of a copy onto a disk that began writing and did not finish.
const std::string PartlyWritten = "The disk now holds only part of the image.";

qivtest::RunOptions WriteBack(const TempDir& dir) {
    return DriveRun({"/A", "/FD", dir.File("image.QIV")}, dir.File("target.raw"));
}

TEST(FileToDisk, RefusesDiskOfAnotherSize) {
    TempDir dir;
    Prepared s = Prepare(dir, 360);
    qivtest::WriteFile(dir.File("image.QIV"),
                       qivtest::ExpectedImage(qivtest::MakeRawDisk(720), 720));

    const auto result = qivtest::Run(WriteBack(dir));

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const int row = FindRow(result.Screen, "Size of disk does not match size of stored data.");
    ASSERT_NE(row, 0) << Describe(result);
    // Both sizes, and the formats they are, on the line under it.
    EXPECT_EQ(result.Screen.Row(row + 1), "The disk has 360 sectors (180K), the image 720 (360K).")
        << Describe(result);
    EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
    EXPECT_EQ(FindRow(result.Screen, PartlyWritten), 0) << "nothing was written\n"
                                                        << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), s.Before));
}

TEST(FileToDisk, RefusesDiskOf1024ByteSectorsEvenWhenCountsMatch) {
    TempDir dir;
    Prepare(dir, 720);
    const std::string target = qivtest::MakeRawDisk(720, 1024, 720, 0x1024);
    qivtest::WriteFile(dir.File("target.raw"), target);

    const auto result = qivtest::Run(WriteBack(dir));

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const int row = FindRow(result.Screen, "This disk has unknown sector size.");
    ASSERT_NE(row, 0) << Describe(result);
    EXPECT_EQ(result.Screen.Row(row + 1),
              "Its boot sector gives 1024 bytes per sector; only 512-byte sectors are copied.")
        << Describe(result);
    EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), target));
}

TEST(FileToDisk, MissingImageIsNotFound) {
    TempDir dir;
    Prepared s = Prepare(dir, 10);
    const auto result =
        qivtest::Run(DriveRun({"/A", "/FD", dir.File("absent.QIV")}, dir.File("target.raw")));

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const int row = FindRow(result.Screen, "File not found.");
    ASSERT_NE(row, 0) << Describe(result);
    // The name looked for, with the system's reason.
    EXPECT_EQ(result.Screen.Row(row + 1), dir.File("absent.QIV") + ": No such file or directory")
        << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), s.Before));
}

// The disk's count is the one in bytes 19-20, as on DOS: a target with 0 there is the size of no
// image's disk, whatever bytes 32-35 hold and whatever the image's header says.
TEST(FileToDisk, ATargetCountOfZeroIsASizeMismatch) {
    struct Case {
        const char* Name;
        uint32_t LargeField; // the target's bytes 32-35
        std::string Image;   // the image written back
        std::string Header;  // the image's count as the line under the message gives it
    };
    const Case cases[] = {
        {"a header-only image of count 0, nor a count in the 32-bit field", 0,
         std::string(RecordBytes, '\0'), "0"},
        {"a whole image of 720, the target's 720 only in the 32-bit field", 720,
         qivtest::ExpectedImage(qivtest::MakeRawDisk(720), 720), "720 (360K)"},
        {"a whole image of 720, the target's 100000 in the 32-bit field", 100000,
         qivtest::ExpectedImage(qivtest::MakeRawDisk(720), 720), "720 (360K)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        std::string target = qivtest::MakeRawDisk(720, 512, 0, 0x2e50);
        for (int i = 0; i < 4; ++i) {
            target[32 + i] = static_cast<char>(c.LargeField >> (8 * i));
        }
        qivtest::WriteFile(dir.File("target.raw"), target);
        qivtest::WriteFile(dir.File("image.QIV"), c.Image);

        const auto result = qivtest::Run(WriteBack(dir));

        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        const int row = FindRow(result.Screen, "Size of disk does not match size of stored data.");
        ASSERT_NE(row, 0) << Describe(result);
        EXPECT_EQ(result.Screen.Row(row + 1),
                  "The disk gives no sector count, the image " + c.Header + ".")
            << Describe(result);
        EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
        EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), target));
    }
}

// The drive must hold every sector the image does, whatever its boot sector says.
TEST(FileToDisk, RefusesADriveSmallerThanItsBootSectorSays) {
    TempDir dir;
    Prepared s = Prepare(dir, 720);
    const std::string shorter = s.Before.substr(0, 700 * SectorBytes);
    qivtest::WriteFile(dir.File("target.raw"), shorter);

    const auto result = qivtest::Run(WriteBack(dir));

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const int row = FindRow(result.Screen, "Size of disk does not match size of stored data.");
    ASSERT_NE(row, 0) << Describe(result);
    EXPECT_EQ(result.Screen.Row(row + 1),
              "The disk claims 720 sectors (360K) but holds 700, the image 720 (360K).")
        << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), shorter));
}

TEST(FileToDisk, EmptyImageFailsAtItsHeader) {
    TempDir dir;
    Prepared s = Prepare(dir, 10);
    qivtest::WriteFile(dir.File("image.QIV"), "");

    const auto result = qivtest::Run(WriteBack(dir));

    EXPECT_EQ(result.ExitStatus, 100) << Describe(result);
    EXPECT_TRUE(std::regex_match(result.Stdout,
                                 std::regex("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
        << "stdout: " << result.Stdout;
    EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), s.Before));
}

// The whole image is read before the first sector is written: a short one leaves the disk as it
// was, not half old and half new.
TEST(FileToDisk, ImageCutShortWritesNothing) {
    TempDir dir;
    Prepared s = Prepare(dir, 720);
    // The file ends inside record 250, which holds sector 249.
    qivtest::WriteFile(dir.File("image.QIV"), s.Image.substr(0, 250 * RecordBytes + 100));

    const auto result = qivtest::Run(WriteBack(dir));

    EXPECT_EQ(result.ExitStatus, 100) << Describe(result);
    EXPECT_EQ(result.Stdout.rfind("Runtime error 100 at ", 0), 0u) << "stdout: " << result.Stdout;
    EXPECT_EQ(result.Screen.Row(FindRow(result.Screen, "Percent Finished:")), ProgressRow(""))
        << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), s.Before));
}

struct DamageCase {
    int Record;
    int Written;        // sectors on the disk when the damage is found
    const char* Values; // the progress field then
    friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << "record " << c.Record; }
};

class FileToDiskDamagedRecord : public ::testing::TestWithParam<DamageCase> {};

TEST_P(FileToDiskDamagedRecord, StopsBeforeItsBatchIsWritten) {
    const DamageCase c = GetParam();
    TempDir dir;
    Prepared s = Prepare(dir, 720);
    std::string image = s.Image;
    image[static_cast<size_t>(c.Record) * RecordBytes + 4 + 100] ^= 0x5A;
    qivtest::WriteFile(dir.File("image.QIV"), image);

    const auto result = qivtest::Run(WriteBack(dir));

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    char number[16];
    std::snprintf(number, sizeof number, "%04d", c.Record);
    const int progress = FindRow(result.Screen, "Percent Finished:");
    ASSERT_NE(progress, 0) << Describe(result);
    EXPECT_EQ(result.Screen.Row(progress),
              ProgressRow(c.Values) + "CRC failer on record #" + number)
        << Describe(result);
    EXPECT_EQ(result.Screen.Row(progress + 1), "Record " + std::to_string(c.Record) + " (sector " +
                                                   std::to_string(c.Record - 1) +
                                                   ") is damaged: its checksum is not its data's.")
        << Describe(result);
    EXPECT_TRUE(
        Same(qivtest::ReadFile(dir.File("target.raw")), Spliced(s.Source, s.Before, c.Written)));
}

// Every record is checked before the first sector is written, so a damaged record anywhere leaves
// the disk untouched.
INSTANTIATE_TEST_SUITE_P(Records, FileToDiskDamagedRecord,
                         ::testing::Values(DamageCase{57, 0, "           "},
                                           DamageCase{150, 0, "           "},
                                           DamageCase{720, 0, "           "}),
                         [](const auto& p) { return "Record" + std::to_string(p.param.Record); });

struct WriteRetryCase {
    const char* Name;
    std::vector<FaultRule> Rules;
    int Sectors = 100;
    friend void PrintTo(const WriteRetryCase& c, std::ostream* os) { *os << c.Name; }
};

class FileToDiskWriteRetry : public ::testing::TestWithParam<WriteRetryCase> {};

TEST_P(FileToDiskWriteRetry, FailedWritesAreRetriedAndBatchCompletes) {
    const WriteRetryCase c = GetParam();
    TempDir dir;
    Prepared s = Prepare(dir, c.Sectors);
    auto options = WriteBack(dir);
    ArmFaults(options, dir.File("target.raw"), c.Rules, dir.File("faults.log"));

    const auto result = qivtest::Run(options);

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    const std::string plain = PlainConsole(result.Console);
    for (const FaultRule& rule : c.Rules) {
        EXPECT_EQ(qivtest::CountAttempts(dir.File("faults.log"), rule.Op, rule.Sector),
                  rule.Failures + 1)
            << "sector " << rule.Sector;
        // Written after the values of the sectors before it, counted up, then blanked.
        const int percent = (rule.Sector * 200 / c.Sectors + 1) / 2;
        EXPECT_NE(plain.find(ProgressValues(percent, rule.Sector) + RetryTrace(rule.Failures)),
                  std::string::npos)
            << "sector " << rule.Sector << ", " << Excerpt(plain);
    }
    EXPECT_EQ(result.Screen.Row(FindRow(result.Screen, "Percent Finished:")),
              ProgressRow(ProgressValues(100, c.Sectors)))
        << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), s.Source));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FileToDiskWriteRetry,
    ::testing::Values(WriteRetryCase{"OneFailure", {{FaultOp::Write, 5, 1}}},
                      WriteRetryCase{"TwoSectorsTwiceEach",
                                     {{FaultOp::Write, 10, 2}, {FaultOp::Write, 20, 2}}},
                      // Sectors 90 to 99 share a track with the next batch:
                      // they are written, and retried, with it.
                      WriteRetryCase{"InATrackSplitByABatch", {{FaultOp::Write, 95, 3}}, 200}),
    [](const auto& p) { return std::string(p.param.Name); });

// The system reports a lost write back once and then takes the pages for clean, so a second sync
// would succeed over lost sectors: the first failed sync ends the copy, never retried.
TEST(FileToDisk, AFailedSyncIsFinal) {
    TempDir dir;
    Prepare(dir, 100);
    auto options = WriteBack(dir);
    ArmFaults(options, dir.File("target.raw"), {{FaultOp::Sync, 0, 1}}, dir.File("faults.log"));

    const auto result = qivtest::Run(options);

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(qivtest::CountAttempts(dir.File("faults.log"), FaultOp::Sync, 0), 1);
    const int row = FindRow(result.Screen, "Percent Finished:");
    EXPECT_EQ(result.Screen.Row(row),
              ProgressRow(ProgressValues(100, 100)) + "There was a problem writing to the disk.")
        << Describe(result);
    // The system's reason on a line of its own, then what the disk now holds.
    EXPECT_EQ(result.Screen.Row(row + 1), dir.File("target.raw") + ": Input/output error")
        << Describe(result);
    EXPECT_EQ(result.Screen.Row(row + 2), PartlyWritten) << Describe(result);
}

TEST(FileToDisk, SectorThatNeverWritesEndsCopy) {
    constexpr int Bad = 30;
    TempDir dir;
    Prepared s = Prepare(dir, 100);
    auto options = WriteBack(dir);
    ArmFaults(options, dir.File("target.raw"), {{FaultOp::Write, Bad, -1}}, dir.File("faults.log"));

    const auto result = qivtest::Run(options);

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(qivtest::CountAttempts(dir.File("faults.log"), FaultOp::Write, Bad), 20);
    const int row = FindRow(result.Screen, "Percent Finished:");
    EXPECT_EQ(result.Screen.Row(row), ProgressRow(ProgressValues(30, 30)) + " ERROR  19" +
                                          "There was a problem writing to the disk.")
        << Describe(result);
    // The system's reason follows on a line of its own; the last line says what the disk now
    // holds.
    EXPECT_EQ(result.Screen.Row(row + 1), dir.File("target.raw") + ": Input/output error")
        << Describe(result);
    EXPECT_EQ(result.Screen.Row(row + 2), PartlyWritten) << Describe(result);
    EXPECT_EQ(result.Screen.CursorRow, row + 3) << Describe(result);
    const std::string plain = PlainConsole(result.Console);
    EXPECT_NE(plain.find(RetryTrace(19, "There was a problem writing to the disk.")),
              std::string::npos)
        << Excerpt(plain);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), Spliced(s.Source, s.Before, Bad)));
}

TEST(FileToDisk, ReadOnlyLoopDeviceIsNeverWritten) {
    TempDir dir;
    Prepared s = Prepare(dir, 100);
    {
        std::string whyNot;
        auto loop = qivtest::LoopDevice::Attach(dir.File("target.raw"), true, &whyNot);
        if (!loop) {
            GTEST_SKIP() << whyNot;
        }
        const auto result =
            qivtest::Run(DriveRun({"/A", "/FD", dir.File("image.QIV")}, loop->Path()));

        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        const int row = FindRow(result.Screen, "Percent Finished:");
        EXPECT_EQ(result.Screen.Row(row), ProgressRow("           ") + " ERROR  19" +
                                              "There was a problem writing to the disk.")
            << Describe(result);
        // The device's own flag names the reason, whichever errno the kernel gave the write.
        EXPECT_EQ(result.Screen.Row(row + 1), loop->Path() + ": Read-only file system")
            << Describe(result);
        EXPECT_TRUE(Same(qivtest::ReadFile(loop->Path()), s.Before));
    }
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), s.Before));
}

// A drive file nobody may write, root included (chattr +i): every attempt is refused, and the
// line under the message gives the system's reason.
TEST(FileToDisk, AnImmutableDriveFileIsNeverWrittenAndSaysWhy) {
    TempDir dir("/var/tmp");
    const std::string source = qivtest::MakeRawDisk(100);
    const std::string before = OtherDisk(100);
    qivtest::WriteFile(dir.File("image.QIV"), qivtest::ExpectedImage(source, 100));
    std::string whyNot;
    auto locked = qivtest::ImmutableFile::Make(dir.File("target.raw"), before, &whyNot);
    if (!locked) {
        GTEST_SKIP() << whyNot;
    }

    const auto result = qivtest::Run(WriteBack(dir));

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const int row = FindRow(result.Screen, "Percent Finished:");
    EXPECT_EQ(result.Screen.Row(row), ProgressRow("           ") + " ERROR  19" +
                                          "There was a problem writing to the disk.")
        << Describe(result);
    EXPECT_EQ(result.Screen.Row(row + 1), dir.File("target.raw") + ": Operation not permitted")
        << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), before));
}

// An image a rescue could not finish holds a placeholder for every sector it never read: the
// line under the message says so and names the command that shows them, which works as printed.
TEST(FileToDisk, AnUnfinishedRescueSaysTheRecordWasNeverRead) {
    TempDir dir;
    // A drive that ends at sector 576 though its boot sector gives 720: the rescue reads what
    // there is and leaves the rest unread.
    const std::string source = qivtest::MakeRawDisk(720);
    qivtest::WriteFile(dir.File("short.raw"), source.substr(0, 576 * SectorBytes));
    const std::string qivtool =
        qivtest::QivBinary().substr(0, qivtest::QivBinary().rfind('/') + 1) + "qivtool";
    qivtest::RunOptions rescue;
    rescue.Binary = qivtool;
    rescue.Args = {"rescue", dir.File("short.raw"), dir.File("rescued.QIV")};
    rescue.Terminal = false;
    const auto rescued = qivtest::Run(rescue);
    ASSERT_EQ(rescued.ExitStatus, 1) << rescued.Console;
    const std::string before = OtherDisk(720);
    qivtest::WriteFile(dir.File("target.raw"), before);

    const auto result =
        qivtest::Run(DriveRun({"/A", "/FD", dir.File("rescued")}, dir.File("target.raw")));

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const int row = FindRow(result.Screen, "Percent Finished:");
    EXPECT_EQ(result.Screen.Row(row), ProgressRow("           ") + "CRC failer on record #0577")
        << Describe(result);
    EXPECT_EQ(result.Screen.Row(row + 1),
              "Record 577 (sector 576) was never read: the image is an unfinished rescue;")
        << Describe(result);
    const std::string command = "qivtool map " + dir.File("rescued.QIV");
    EXPECT_EQ(result.Screen.Row(row + 2), "\"" + command + "\" shows what it lacks.")
        << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), before));

    qivtest::RunOptions map;
    map.Binary = qivtool;
    map.Args = {"map", dir.File("rescued.QIV")};
    map.Terminal = false;
    const auto mapped = qivtest::Run(map);
    EXPECT_FALSE(mapped.TimedOut);
    EXPECT_NE(mapped.Stdout.find("720 sectors: 576 good, 0 bad checksums, 144 missing"),
              std::string::npos)
        << mapped.Stdout << mapped.Console;
}

class FileToDiskNoDisk : public ::testing::TestWithParam<NoDiskCase> {};

TEST_P(FileToDiskNoDisk, ReportsNoDiskWithoutOpeningImage) {
    TempDir dir;
    if (GetParam().ZeroLengthFile) {
        qivtest::WriteFile(dir.File("drive"), "");
    }
    // Opened and read, this image would end the run with failure code 100.
    qivtest::WriteFile(dir.File("image.QIV"), "");

    const auto result =
        qivtest::Run(DriveRun({"/A", "/FD", dir.File("image.QIV")}, dir.File("drive")));

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(result.Stdout, "");
    const int first = FindRow(result.Screen, "Error: There was no disk in the drive");
    ASSERT_NE(first, 0) << Describe(result);
    EXPECT_EQ(result.Screen.Row(first + 1), "or it was not formatted.") << Describe(result);
    EXPECT_EQ(result.Screen.Row(first + 2), dir.File("drive") + ": " + GetParam().Reason)
        << Describe(result);
    EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
}

INSTANTIATE_TEST_SUITE_P(Drives, FileToDiskNoDisk, ::testing::ValuesIn(NoDiskCases),
                         [](const auto& p) { return std::string(p.param.Name); });

} // namespace
