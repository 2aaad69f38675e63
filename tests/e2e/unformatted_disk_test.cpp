// Disks that give no boot sector to copy by, in both directions: the message of the failure, then
// a line that says what the disk is: never formatted (no sector of its first track reads), a
// damaged boot sector (the rest of the track reads), a first sector that holds no boot sector at
// all, or one of another sector size.
#include "e2e/conversion_helpers.h"
#include "e2e/front_support.h"
#include "faultlib/fault_control.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace conversion;
using qivtest::FaultOp;
using qivtest::FaultRule;
using qivtest::TempDir;

constexpr int Sectors = 2880; // a 1.44M floppy: 18 sectors a track
constexpr int TrackSectors = 18;

enum class Disk { NeverFormatted, BootSectorUnreadable, FreshlyFormatted, AllZeros, Sectors1024 };

struct FindingCase {
    const char* Label;
    friend void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.Label; }
    Disk What;
    bool ToImage;                   // /DF, else /FD
    std::vector<std::string> Lines; // the rows from the message on; "DRIVE" is the drive's path
};

std::string DriveBytes(Disk what) {
    switch (what) {
    case Disk::FreshlyFormatted:
        return std::string(static_cast<size_t>(Sectors) * SectorBytes, '\xF6');
    case Disk::AllZeros:
        return std::string(static_cast<size_t>(Sectors) * SectorBytes, '\0');
    case Disk::Sectors1024:
        return qivtest::MakeRawDisk(Sectors, 1024);
    case Disk::NeverFormatted:
    case Disk::BootSectorUnreadable:
        break;
    }
    return qivtest::MakeRawDisk(Sectors);
}

// The medium fails every read of these sectors, as a floppy's controller fails them.
std::vector<FaultRule> UnreadableSectors(Disk what) {
    std::vector<FaultRule> rules;
    const int count = what == Disk::NeverFormatted         ? TrackSectors
                      : what == Disk::BootSectorUnreadable ? 1
                                                           : 0;
    for (int sector = 0; sector < count; ++sector) {
        rules.push_back({FaultOp::Read, sector, -1});
    }
    return rules;
}

class DiskFinding : public ::testing::TestWithParam<FindingCase> {};

TEST_P(DiskFinding, IsSaidAfterTheMessage) {
    const FindingCase& c = GetParam();
    TempDir dir;
    const std::string drive = dir.File("drive.raw");
    const std::string before = DriveBytes(c.What);
    qivtest::WriteFile(drive, before);
    const std::string image =
        qivtest::ExpectedImage(qivtest::MakeRawDisk(Sectors, 512, -1, 7), Sectors);
    if (!c.ToImage) {
        qivtest::WriteFile(dir.File("img.QIV"), image);
    }
    auto options = DriveRun({"/A", c.ToImage ? "/DF" : "/FD", dir.File("img")}, drive);
    ArmFaults(options, drive, UnreadableSectors(c.What), dir.File("faults.log"));

    const auto result = qivtest::Run(options);

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const int first = FindRow(result.Screen, c.Lines[0]);
    ASSERT_NE(first, 0) << Describe(result);
    // A line longer than the screen's 80 columns goes on in the rows below it.
    int row = first;
    for (size_t i = 1; i < c.Lines.size(); ++i) {
        std::string line = c.Lines[i];
        if (line.rfind("DRIVE", 0) == 0) {
            line.replace(0, 5, drive);
        }
        if (const size_t at = line.find("DRIVE IMAGE"); at != std::string::npos) {
            line.replace(at, 11, drive + " " + dir.File("img.QIV"));
        }
        std::string shown;
        for (size_t taken = 0; taken < line.size() || taken == 0; taken += 80) {
            shown += result.Screen.Row(++row);
        }
        EXPECT_EQ(shown, line) << Describe(result);
    }
    EXPECT_EQ(result.Screen.CursorRow, row + 1) << Describe(result);
    EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
    // The look at the first track reads each of its sectors once at most, and stops at the first
    // that reads: no sector beyond the track is asked for.
    const std::string log = dir.File("faults.log");
    if (c.What == Disk::NeverFormatted) {
        for (int sector = 1; sector < TrackSectors; ++sector) {
            EXPECT_EQ(qivtest::CountAttempts(log, FaultOp::Read, sector), 1) << sector;
        }
    }
    EXPECT_TRUE(Same(qivtest::ReadFile(drive), before));
    if (c.ToImage) {
        EXPECT_FALSE(fronttest::Exists(dir.File("img.QIV")));
        EXPECT_FALSE(fronttest::Exists(dir.File("img.QIV.part")));
    } else {
        EXPECT_TRUE(qivtest::ReadFile(dir.File("img.QIV")) == image);
    }
}

const std::string NoDisk = "Error: There was no disk in the drive";
const std::string NotFormatted = "or it was not formatted.";
const std::string NeverFormatted = "No sector of its first track reads: the disk is not formatted.";
const std::string Damaged =
    "Its boot sector does not read, though the rest of its first track does.";
const std::string NoBootSector =
    "Its first sector holds no boot sector: it is not formatted, or not for DOS.";
const std::string ToImageSize = "This disk has an unknown bytes per sector.";
// Of a disk of a 1.44M floppy's size: the rescue that images it all the same.
const std::string WayToImage = "\"qivtool rescue DRIVE IMAGE --geometry 1.44M\" images it as it "
                               "is.";
const std::string ToDiskSize = "This disk has unknown sector size.";
const std::string OtherSize = "Its boot sector gives 1024 bytes per sector; only 512-byte sectors "
                              "are copied.";

INSTANTIATE_TEST_SUITE_P(
    Disks, DiskFinding,
    ::testing::Values(
        FindingCase{"NeverFormattedToImage",
                    Disk::NeverFormatted,
                    true,
                    {NoDisk, NotFormatted, "DRIVE: Input/output error", NeverFormatted}},
        FindingCase{"NeverFormattedToDisk",
                    Disk::NeverFormatted,
                    false,
                    {NoDisk, NotFormatted, "DRIVE: Input/output error", NeverFormatted}},
        FindingCase{"BootSectorUnreadableToImage",
                    Disk::BootSectorUnreadable,
                    true,
                    {NoDisk, NotFormatted, "DRIVE: Input/output error", Damaged}},
        FindingCase{"FreshlyFormattedToImage",
                    Disk::FreshlyFormatted,
                    true,
                    {ToImageSize, NoBootSector, WayToImage}},
        FindingCase{
            "FreshlyFormattedToDisk", Disk::FreshlyFormatted, false, {ToDiskSize, NoBootSector}},
        FindingCase{
            "AllZerosToImage", Disk::AllZeros, true, {ToImageSize, NoBootSector, WayToImage}},
        FindingCase{"Sectors1024ToImage", Disk::Sectors1024, true, {ToImageSize, OtherSize}},
        FindingCase{"Sectors1024ToDisk", Disk::Sectors1024, false, {ToDiskSize, OtherSize}}),
    [](const auto& p) { return std::string(p.param.Label); });

} // namespace
