// pack: the image diskqiv /DF writes from a drive holding the raw disk, byte for byte; refusals
// that leave nothing behind.
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace qivtest {
namespace {

// Each test gets a fresh fixture, and with it a folder of its own holding disk.img as the raw disk
// and disk.qiv as the image. The tests feed Pack made-up disks and check the result four ways:
// against the expected layout, against fixed checksums, against what diskqiv writes, and by
// extracting it again. Refusals and a failed write are judged by the exact complaint and by what
// is left in the folder.
class QivtoolPack : public ::testing::Test {
  protected:
    // Rewrites the raw disk on every call but leaves an image from an earlier call in place, so a
    // test that needs the name free must unlink it first.
    ToolResult Pack(const std::string& rawBytes, const ToolOptions& options = {}) {
        WriteFile(raw_, rawBytes);
        return RunQivtool({"pack", raw_, image_}, options);
    }
    // Must stay declared before the two paths: members are initialized in declaration order, and
    // both initializers call dir_.File.
    TempDir dir_;
    const std::string raw_ = dir_.File("disk.img");
    const std::string image_ = dir_.File("disk.qiv");
};

TEST_F(QivtoolPack, GivesAHeaderThenOneRecordPerSector) {
    for (int sectors : {1, 99, 100, 101, 720}) {
        const std::string raw = MakeRawDisk(sectors);
        const ToolResult result = Pack(raw);
        ASSERT_EQ(result.ExitStatus, 0) << sectors << "\n" << Describe(result);
        const std::string image = ReadFile(image_);
        EXPECT_EQ(image, ExpectedImage(raw, sectors)) << sectors;
        // The header takes up one record as well, hence the extra one: 720 sectors make 721
        // records.
        EXPECT_EQ(image.size(), RecordOffset(sectors + 1)) << sectors;
        EXPECT_EQ(image.substr(4, 512), std::string(512, '\0')) << sectors;
        // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the line open.
        EXPECT_EQ(result.Stdout.rfind(image_ + ": " + std::to_string(sectors) + " sectors (", 0),
                  0u)
            << result.Stdout;
    }
}

TEST_F(QivtoolPack, KnownChecksumsOfUniformSectors) {
    // Sectors of one byte value each have checksums known independently of this program.
    std::string raw = MakeRawDisk(4);
    // Sector n lands in record n + 1, behind the header, so this sector 1 is looked up in record 2
    // below. Sector 0 stays as made, because pack takes the count from it.
    raw.replace(512, 512, std::string(512, '\x30'));
    raw.replace(1024, 512, std::string(512, '\xFF'));
    raw.replace(1536, 512, std::string(512, '\0'));
    ASSERT_EQ(Pack(raw).ExitStatus, 0);
    const std::string image = ReadFile(image_);
    // The explicit length is needed: without it the string would end at its first zero byte.
    // Numbers are stored low byte first.
    EXPECT_EQ(image.substr(0, 4), std::string("\x04\0\0\0", 4));
    EXPECT_EQ(image.substr(RecordOffset(2), 4), std::string("\x00\xD8\x94\x01", 4)); // 26531840
    EXPECT_EQ(image.substr(RecordOffset(3), 4), std::string("\x00\xF0\x1E\x00", 4)); // 2027520
    EXPECT_EQ(image.substr(RecordOffset(4), 4), std::string("\0\0\0\0", 4));
}

TEST_F(QivtoolPack, SameBytesAsQivDiskToFile) {
    struct Case {
        const char* Name;
        std::string Raw;
    };
    // The second disk has 60 sectors but a boot sector that counts 45, so both programs must also
    // agree on where to stop.
    const Case cases[] = {
        {"250 sectors", MakeRawDisk(250, 512, -1, 7)},
        {"count below the size", MakeRawDisk(60, 512, 45)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Pack(c.Raw).ExitStatus, 0) << c.Name;
        unlink(dir_.File("byqiv.QIV").c_str()); // else diskqiv asks before overwriting it
        const ToolResult qiv = RunQivDiskToFile(raw_, dir_.File("byqiv"));
        ASSERT_EQ(qiv.ExitStatus, 0) << c.Name << "\n" << Describe(qiv);
        EXPECT_EQ(ReadFile(image_), ReadFile(dir_.File("byqiv.QIV"))) << c.Name;
    }
}

TEST_F(QivtoolPack, FromALoopDevice) {
    const std::string raw = MakeRawDisk(720, 512, -1, 3);
    // Written directly, not through Pack, since the file must exist before a loop device can be
    // attached to it.
    WriteFile(raw_, raw);
    std::string whyNot;
    std::optional<LoopDevice> loop = LoopDevice::Attach(raw_, true, &whyNot);
    if (!loop) {
        GTEST_SKIP() << whyNot;
    }
    const ToolResult result = RunQivtool({"pack", loop->Path(), image_});
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(ReadFile(image_), ExpectedImage(raw, 720));
}

TEST_F(QivtoolPack, RefusesWhatQivWouldNotCopy) {
    std::string cut = MakeRawDisk(100);
    // One byte short of 100 sectors: 99 * 512 + 511 = 51199.
    cut.resize(99 * 512 + 511);
    std::string noCount = MakeRawDisk(5, 512, 0);
    // Bytes 32 to 35 are the boot sector's 32-bit count; with the 16-bit one already 0, no count
    // is left.
    noCount.replace(32, 4, std::string(4, '\0'));
    std::string large = noCount;
    large.replace(32, 4, std::string("\x70\x11\x01\x00", 4)); // 70000
    struct Case {
        const char* Name;
        std::string Raw;
        std::string Reason;
    };
    // The expected sizes are the count times 512, as 11 * 512 = 5632. 0xFFF0 is 65520, which would
    // come out negative if read as a signed 16-bit number.
    const Case cases[] = {
        {"1024 bytes per sector", MakeRawDisk(10, 1024),
         "the boot sector gives 1024 bytes per sector; only 512 can be packed"},
        {"256 bytes per sector", MakeRawDisk(10, 256),
         "the boot sector gives 256 bytes per sector; only 512 can be packed"},
        {"smaller than its count", cut,
         "51199 bytes, fewer than the 100 sectors (51200 bytes) its boot sector gives"},
        {"count beyond the file", MakeRawDisk(10, 512, 11),
         "5120 bytes, fewer than the 11 sectors (5632 bytes) its boot sector gives"},
        {"count 0", noCount, "the boot sector gives 0 sectors; an image holds 1 to 65535"},
        {"count only in the 32-bit field", large,
         "the boot sector gives its 70000 sectors only in the 32-bit field; an image holds 1 to "
         "65535"},
        {"count above 32767 beyond the file", MakeRawDisk(5, 512, 0xFFF0),
         "2560 bytes, fewer than the 65520 sectors (33546240 bytes) its boot sector gives"},
        {"empty", "", "shorter than one sector of 512 bytes"},
        {"half a sector", MakeRawDisk(1).substr(0, 256), "shorter than one sector of 512 bytes"},
    };
    for (const Case& c : cases) {
        for (bool earlierImage : {false, true}) {
            if (earlierImage) {
                WriteFile(image_, "an older image");
            } else {
                // The previous case's second pass left its older image here.
                unlink(image_.c_str());
            }
            const ToolResult result = Pack(c.Raw);
            EXPECT_EQ(result.ExitStatus, 1) << c.Name << "\n" << Describe(result);
            EXPECT_EQ(result.Stderr, "qivtool: " + raw_ + ": " + c.Reason + "\n") << c.Name;
            EXPECT_EQ(result.Stdout, "") << c.Name;
            if (earlierImage) {
                EXPECT_EQ(ReadFile(image_), "an older image") << c.Name;
            } else {
                // The raw disk alone may remain, neither an image nor a partial one.
                EXPECT_EQ(DirectoryEntries(dir_.Path()), std::vector<std::string>{"disk.img"})
                    << c.Name;
            }
        }
    }
}

TEST_F(QivtoolPack, AFailedWriteLeavesTheOldImage) {
    WriteFile(image_, "an older image");
    ToolOptions options;
    // The whole image would take 721 * 516 = 372036 bytes, so the limit strikes midway through
    // writing.
    options.FileSizeLimit = 200000;
    const ToolResult result = Pack(MakeRawDisk(720), options);
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(result.Stderr, "qivtool: " + image_ + ": File too large\n");
    EXPECT_EQ(ReadFile(image_), "an older image");
    EXPECT_EQ(DirectoryEntries(dir_.Path()), (std::vector<std::string>{"disk.img", "disk.qiv"}));
}

TEST_F(QivtoolPack, ExtractGivesBackTheSectorsItCounts) {
    // Bytes behind the boot sector's count are not part of the disk, so they do not come back.
    const std::string raw = MakeRawDisk(80, 512, 64);
    const ToolResult packed = Pack(raw);
    ASSERT_EQ(packed.ExitStatus, 0) << Describe(packed);
    // 80 sectors less the 64 counted leaves 16, and 16 * 512 = 8192.
    EXPECT_NE(packed.Stdout.find("; 8192 bytes behind them left out"), std::string::npos)
        << packed.Stdout;
    const ToolResult extracted = RunQivtool({"extract", image_, dir_.File("back.img")});
    ASSERT_EQ(extracted.ExitStatus, 0) << Describe(extracted);
    EXPECT_EQ(ReadFile(dir_.File("back.img")), raw.substr(0, 64 * 512));
}

} // namespace
} // namespace qivtest
