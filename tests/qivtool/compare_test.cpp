// compare: a drive read without writing, each sector that differs from the image listed.
#include "fixtures/child_command.h"
#include "fixtures/disks.h"
#include "fixtures/immutable_file.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qivtest {
namespace {

// Each test starts with an image of a 300-sector disk in a folder of its own. The drive file does
// not exist until the test creates it, and tests that need another image overwrite image_.
class QivtoolCompare : public ::testing::Test {
  protected:
    void SetUp() override { WriteFile(image_, ExpectedImage(raw_, 300)); }
    // Writes the drive file anew on each call, so one test can compare several drives with the
    // same image.
    ToolResult Compare(const std::string& driveBytes) {
        WriteFile(drive_, driveBytes);
        return RunQivtool({"compare", image_, drive_});
    }
    std::string Summary(const std::string& verdict) const {
        return image_ + " and " + drive_ + ": " + verdict + "\n";
    }
    // Must stay the first member: members are initialised in the order they are declared, and both
    // paths below are made from this folder.
    TempDir dir_;
    const std::string image_ = dir_.File("disk.qiv");
    const std::string drive_ = dir_.File("drive.img");
    const std::string raw_ = MakeRawDisk(300);
};

TEST_F(QivtoolCompare, TheSameDiskMatchesAndIsOnlyRead) {
    // Not even root can open an immutable file for writing: a drive opened so would fail here.
    std::string whyNot;
    std::optional<ImmutableFile> drive = ImmutableFile::Make(drive_, raw_, &whyNot);
    // Where the file cannot be made immutable the test proves nothing, so it is skipped with the
    // reason and does not fail.
    if (!drive) {
        GTEST_SKIP() << whyNot;
    }
    // Compare() cannot be used here: it would write the drive file again, which an immutable file
    // refuses.
    const ToolResult result = RunQivtool({"compare", image_, drive_});
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(result.Stdout, Summary("same: 300 of 300 sectors compared"));
    EXPECT_EQ(result.Stderr, "");
}

TEST_F(QivtoolCompare, AReadOnlyLoopDeviceMatches) {
    WriteFile(drive_, raw_);
    std::string whyNot;
    std::optional<LoopDevice> loop = LoopDevice::Attach(drive_, true, &whyNot);
    if (!loop) {
        GTEST_SKIP() << whyNot;
    }
    const ToolResult result = RunQivtool({"compare", image_, loop->Path()});
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    // The summary names the device that was given, not the file behind it, so Summary() does not
    // fit.
    EXPECT_EQ(result.Stdout,
              image_ + " and " + loop->Path() + ": same: 300 of 300 sectors compared\n");
}

TEST_F(QivtoolCompare, ADeviceWithLargerBlocksIsReadThroughTheCache) {
    // O_DIRECT refuses 512-byte reads where the logical block is 4096 bytes.
    WriteFile(drive_, raw_ + std::string(4 * 512, '\0'));
    if (geteuid() != 0 || !CommandAvailable("losetup")) {
        GTEST_SKIP() << "needs root and losetup";
    }
    // Attaches the file read-only to the first free loop device with 4096-byte logical blocks;
    // --show prints the device's name.
    const CommandResult attach =
        RunCommand({"losetup", "-f", "--show", "-r", "-b", "4096", drive_});
    // Attaching can fail even for root, for instance in a container, which says nothing about
    // compare.
    if (attach.ExitStatus != 0) {
        GTEST_SKIP() << attach.Output;
    }
    const std::string device = attach.Output.substr(0, attach.Output.find('\n'));
    const ToolResult result = RunQivtool({"compare", image_, device});
    // Detached before the results are checked, since nothing later in this test releases the
    // device.
    RunCommand({"losetup", "-d", device});
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    // Only the end of the summary is looked for: the padding makes the drive larger than the
    // image, and compare reports that on a line of its own first.
    EXPECT_NE(result.Stdout.find(": same: 300 of 300 sectors compared\n"), std::string::npos)
        << result.Stdout;
}

TEST_F(QivtoolCompare, ListsEverySectorThatDiffers) {
    std::string drive = raw_;
    // Flipping a bit makes the byte differ whatever the disk holds there. Three bytes of sector 3
    // change, and the last flip hits the final byte of the disk, so a comparison that stops short
    // would miss it. Sectors count from 0 and records from 1.
    drive[3 * 512 + 10] ^= 0x40;
    drive[3 * 512 + 11] ^= 0x40;
    drive[3 * 512 + 500] ^= 0x40;
    drive[299 * 512 + 511] ^= 0x01;
    const ToolResult result = Compare(drive);
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(result.Stdout, "sector 3 (record 4): differs in 3 bytes, the first at byte 10\n"
                             "sector 299 (record 300): differs in 1 byte, the first at byte 511\n" +
                                 Summary("NOT the same: 300 of 300 sectors compared, 2 differ"));
}

TEST_F(QivtoolCompare, ADriveOfAnotherSize) {
    // Sectors 0 to 249 remain, so the 50 from 250 to 299 are reported as one range and not line by
    // line.
    const ToolResult shorter = Compare(raw_.substr(0, 250 * 512));
    EXPECT_EQ(shorter.ExitStatus, 1) << Describe(shorter);
    EXPECT_EQ(shorter.Stdout,
              "sectors 250 to 299: past the end of " + drive_ + "\n" +
                  Summary("NOT the same: 250 of 300 sectors compared, 50 past the end of the "
                          "drive"));

    // Only 100 bytes of sector 299 are left; a sector that is there in part counts as past the
    // end.
    const ToolResult partLast = Compare(raw_.substr(0, 299 * 512 + 100));
    EXPECT_EQ(partLast.ExitStatus, 1);
    EXPECT_EQ(partLast.Stdout.rfind("sector 299: past the end of " + drive_ + "\n", 0), 0u)
        << partLast.Stdout;

    // What the image does not hold is not compared: a disk of the image's size came first.
    const ToolResult longer = Compare(raw_ + MakeRawDisk(100, 512, -1, 9));
    EXPECT_EQ(longer.ExitStatus, 0) << Describe(longer);
    EXPECT_EQ(longer.Stdout,
              drive_ + " holds 400 sectors, the image 300: the sectors behind were not compared\n" +
                  Summary("same: 300 of 300 sectors compared"));
}

TEST_F(QivtoolCompare, ADamagedImageIsNoMatch) {
    std::string image = ExpectedImage(raw_, 300);
    FlipDataByte(image, 8, 0);
    // The cut falls 17 bytes into record 280, so records 280 to 300 are missing: 21 records,
    // sectors 279 to 299. That leaves 279 sectors to compare. Sector 7 is among them and is
    // counted twice more, as differing and as having a bad checksum.
    WriteFile(image_, image.substr(0, RecordOffset(280) + 17));
    const ToolResult result = Compare(raw_);
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const std::string tail =
        "sector 7 (record 8): differs in 1 byte, the first at byte 0\n"
        "records 280 to 300 (sectors 279 to 299): missing\n" +
        Summary("NOT the same: 279 of 300 sectors compared, 1 differ, 21 missing from the image, "
                "1 with bad checksums in the image");
    // The checksum values are not spelled out here, so the first line is matched by its start and
    // the rest by the tail.
    EXPECT_EQ(result.Stdout.rfind("record 8 (sector 7): bad checksum: stored 0x", 0), 0u)
        << result.Stdout;
    // Without this check a shorter output would make the unsigned subtraction below wrap around,
    // and substr would throw.
    ASSERT_GE(result.Stdout.size(), tail.size());
    EXPECT_EQ(result.Stdout.substr(result.Stdout.size() - tail.size()), tail) << result.Stdout;
}

// The header-only image of a disk that gave no count holds no sector: nothing is compared, and
// nothing compared is no match, so a check of a backup never passes on an empty image.
TEST_F(QivtoolCompare, AnImageOfNoSectorsIsNoMatch) {
    WriteFile(image_, ExpectedImage(raw_, 0));
    const ToolResult result = Compare(raw_);
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    // No counts follow the verdict, because no sector differs or is missing.
    EXPECT_NE(result.Stdout.find(Summary("NOT the same: 0 of 0 sectors compared")),
              std::string::npos)
        << result.Stdout;
}

TEST_F(QivtoolCompare, OnlyDevicesAndFilesAreDrives) {
    const std::string folder = dir_.File("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // /dev/null is a character device that reads as empty; were it accepted, it would pass for a
    // drive with no sectors.
    for (const std::string& drive : {folder, std::string("/dev/null")}) {
        const ToolResult result = RunQivtool({"compare", image_, drive});
        EXPECT_EQ(result.ExitStatus, 1) << drive;
        EXPECT_EQ(result.Stderr,
                  "qivtool: " + drive + ": neither a block device nor a regular file\n");
        EXPECT_EQ(result.Stdout, "");
    }
}

TEST_F(QivtoolCompare, AHeaderCountNoDiskHasIsRefused) {
    std::string image = ExpectedImage(raw_, 300);
    // Only the header changes: the records and the drive still agree, so the refusal can come from
    // the count alone.
    SetHeaderCount(image, -40000);
    WriteFile(image_, image);
    const ToolResult result = Compare(raw_);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Stderr,
              "qivtool: " + image_ + ": the header count -40000 is no disk's sector count\n");
}

} // namespace
} // namespace qivtest

namespace qivtest {
namespace {

TEST_F(QivtoolCompare, ListsTwentyDifferencesThenCountsTheRest) {
    struct Case {
        int Differing;
        bool All;
        int Listed;
        std::string Rest; // the line after the listing, or empty
    };
    // The limit is tested at 20, where no extra line appears, and at 21, where the wording is
    // singular. With 35 differences, 35 - 20 = 15 are left over, unless --all lists them.
    const Case cases[] = {
        {20, false, 20, ""},
        {21, false, 20, "1 more sector differs, not listed; --all lists every one\n"},
        {35, false, 20, "15 more sectors differ, not listed; --all lists every one\n"},
        {35, true, 35, ""},
    };
    for (const Case& c : cases) {
        std::string drive = raw_;
        // The sectors are neighbours, 50 to 84 at most, yet each is expected on its own line and
        // not merged into a range.
        for (int sector = 50; sector < 50 + c.Differing; ++sector) {
            drive[static_cast<size_t>(sector) * 512 + 1] ^= 0x02;
        }
        WriteFile(drive_, drive);
        std::vector<std::string> args = {"compare", image_, drive_};
        if (c.All) {
            // Added behind the operands, so the option has to be accepted there too.
            args.push_back("--all");
        }
        const ToolResult result = RunQivtool(args);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        std::string expected;
        for (int sector = 50; sector < 50 + c.Listed; ++sector) {
            expected += "sector " + std::to_string(sector) + " (record " +
                        std::to_string(sector + 1) + "): differs in 1 byte, the first at byte 1\n";
        }
        // The summary gives the full number of differences, however many were listed.
        expected += c.Rest + Summary("NOT the same: 300 of 300 sectors compared, " +
                                     std::to_string(c.Differing) + " differ");
        EXPECT_EQ(result.Stdout, expected) << c.Differing << (c.All ? " --all" : "");
    }
}

// Two images are read as images, record by record, whichever comes first: each fault named with
// the image it is in, a run of one kind on one line, the same only when both hold one disk whole.
TEST_F(QivtoolCompare, TwoImagesRecordByRecord) {
    const std::string image = ExpectedImage(raw_, 300);
    std::string changedDisk = raw_;
    changedDisk[17 * 512 + 40] ^= 0x01; // sector 17 of another disk: its record is right
    std::string faults = image;
    FlipDataByte(faults, 5, 0); // a bad checksum: its data is still compared
    for (int64_t record = 101; record <= 110; ++record) {
        MakeNotRead(faults, record);
    }
    const std::string other = dir_.File("other.qiv");
    struct Case {
        const char* Name;
        std::string Other;
        std::string Stdout; // before the summary, which its last line holds
        std::string Summary;
    };
    const Case cases[] = {
        {"the same disk", image, "", "same: 300 of 300 sectors compared"},
        {"a sector of another disk", ExpectedImage(changedDisk, 300),
         "sector 17 (record 18): differs in 1 byte, the first at byte 40\n",
         "NOT the same: 300 of 300 sectors compared, 1 differ"},
        {"bad and not read", faults, other + ": record 5 (sector 4): bad checksum: stored 0x",
         "NOT the same: 290 of 300 sectors compared, 1 differ, 1 with bad checksums in " + other +
             ", 10 not read in " + other},
        {"fewer sectors", ExpectedImage(raw_.substr(0, 250 * 512), 250),
         "sectors 250 to 299: past the end of " + other + "\n",
         "NOT the same: 250 of 300 sectors compared, 50 past the end of " + other},
        {"cut short", image.substr(0, RecordOffset(291) + 9),
         other + ": records 291 to 300 (sectors 290 to 299): missing\n",
         "NOT the same: 290 of 300 sectors compared, 10 missing from " + other},
        {"more sectors", ExpectedImage(raw_ + MakeRawDisk(10, 512, -1, 3), 310),
         other + " holds 310 sectors, " + image_ + " 300: the sectors behind were not compared\n",
         "NOT the same: 300 of 300 sectors compared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(other, c.Other);
        const ToolResult result = RunQivtool({"compare", image_, other});
        EXPECT_EQ(result.ExitStatus, c.Summary.rfind("same", 0) == 0 ? 0 : 1) << Describe(result);
        EXPECT_EQ(result.Stdout.rfind(c.Stdout, 0), 0u) << result.Stdout;
        const size_t last = result.Stdout.rfind('\n', result.Stdout.size() - 2) + 1;
        EXPECT_EQ(result.Stdout.substr(result.Stdout.empty() ? 0 : last),
                  image_ + " and " + other + ": " + c.Summary + "\n");
        EXPECT_EQ(result.Stderr, "");
    }

    // The text of the bad and not read case whole: the data of the damaged record compared too,
    // and the placeholders on one line.
    WriteFile(other, faults);
    const ToolResult listed = RunQivtool({"compare", image_, other});
    const std::vector<std::string> lines = {
        other + ": record 5 (sector 4): bad checksum: stored 0x",
        "sector 4 (record 5): differs in 1 byte, the first at byte 0\n" + other +
            ": records 101 to 110 (sectors 100 to 109): not read\n" + image_ + " and " + other,
    };
    EXPECT_EQ(listed.Stdout.rfind(lines[0], 0), 0u) << listed.Stdout;
    EXPECT_NE(listed.Stdout.find(lines[1]), std::string::npos) << listed.Stdout;
}

// The image may come second: the drive is read as a drive, and the summary keeps the order given.
TEST_F(QivtoolCompare, TheImageMayComeSecond) {
    WriteFile(drive_, raw_);
    const ToolResult result = RunQivtool({"compare", drive_, image_});
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(result.Stdout, drive_ + " and " + image_ + ": same: 300 of 300 sectors compared\n");
    // Two raw disks: neither is an image, and the first is said to be none.
    const ToolResult raws = RunQivtool({"compare", drive_, drive_});
    EXPECT_EQ(raws.ExitStatus, 1);
    EXPECT_EQ(raws.Stdout, "");
    int32_t firstBytes = 0; // what its header count would be
    memcpy(&firstBytes, raw_.data(), sizeof firstBytes);
    EXPECT_EQ(raws.Stderr, "qivtool: " + drive_ + ": the header count " +
                               std::to_string(firstBytes) + " is no disk's sector count\n");
}

} // namespace
} // namespace qivtest
