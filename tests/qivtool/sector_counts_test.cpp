// Sector counts above 32767: the boot sector's count is unsigned, so 32768 to 65535 sectors are an
// image's positive header count, and every subcommand takes them.
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace qivtest {
namespace {

TEST(QivtoolSectorCounts, CountsAboveTheSignedRangeArePositive) {
    // These are the two ends of the upper half of the 16-bit range and a value between them. Read
    // as signed 16-bit numbers they would be -32768, -25536 and -1, so a signed step anywhere in
    // the round trip shows up.
    for (int sectors : {32768, 40000, 65535}) {
        TempDir dir;
        const std::string raw = MakeRawDisk(sectors, 512, -1, 11);
        const std::string image = dir.File("big.qiv");
        WriteFile(dir.File("big.img"), raw);
        const ToolResult packed = RunQivtool({"pack", dir.File("big.img"), image});
        ASSERT_EQ(packed.ExitStatus, 0) << sectors << "\n" << Describe(packed);
        EXPECT_EQ(packed.Stdout, image + ": " + std::to_string(sectors) +
                                     " sectors (unknown format) from " + dir.File("big.img") +
                                     "\n");
        const std::string bytes = ReadFile(image);
        EXPECT_EQ(FirstDifference(bytes, ExpectedImage(raw, sectors)), "") << sectors;
        // The header is put together lowest byte first: 40000 is 0x9C40, stored as 40 9C 00 00.
        // The casts to uint8_t matter where char is signed, since 0x9C would otherwise be extended
        // to a negative int and spoil the higher bytes.
        const uint32_t header =
            static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
            static_cast<uint8_t>(bytes[2]) << 16 | static_cast<uint8_t>(bytes[3]) << 24;
        EXPECT_EQ(header, static_cast<uint32_t>(sectors));

        const ToolResult info = RunQivtool({"info", image});
        EXPECT_EQ(info.ExitStatus, 0) << sectors << "\n" << Describe(info);
        EXPECT_NE(info.Stdout.find("\nheader count:       " + std::to_string(sectors) + "\n"),
                  std::string::npos);
        EXPECT_NE(info.Stdout.find("\ntotal sectors:      " + std::to_string(sectors) + "\n"),
                  std::string::npos)
            << info.Stdout;

        const ToolResult verify = RunQivtool({"verify", image});
        EXPECT_EQ(verify.ExitStatus, 0) << sectors << "\n" << Describe(verify);
        const ToolResult compare = RunQivtool({"compare", image, dir.File("big.img")});
        EXPECT_EQ(compare.ExitStatus, 0) << sectors << "\n" << Describe(compare);
        const ToolResult extract = RunQivtool({"extract", image, dir.File("back.img")});
        ASSERT_EQ(extract.ExitStatus, 0) << sectors << "\n" << Describe(extract);
        // Comparing with the disk that was packed closes the circle: a count cut short in either
        // direction would lose sectors here.
        EXPECT_EQ(FirstDifference(ReadFile(dir.File("back.img")), raw), "") << sectors;
    }
}

TEST(QivtoolSectorCounts, TheHeaderCountsADiskCanGive) {
    // 65535 is the highest; -32768 the lowest of the old header-only images.
    TempDir dir;
    struct Case {
        int32_t Count;
        bool Disk;
    };
    // Each bound is tested with the last count accepted and the first one refused beyond it.
    const Case cases[] = {{65535, true}, {65536, false}, {-32768, true}, {-32769, false}};
    for (const Case& c : cases) {
        // The image holds three sectors whatever its header says, so verify ends with 1 for all
        // four counts. The status therefore cannot tell a refused count from a wrong one; the
        // message has to.
        std::string image = ExpectedImage(MakeRawDisk(3), 3);
        SetHeaderCount(image, c.Count);
        WriteFile(dir.File("disk.qiv"), image);
        const ToolResult verify = RunQivtool({"verify", dir.File("disk.qiv")});
        EXPECT_EQ(verify.ExitStatus, 1) << c.Count;
        const std::string refusal = "header: count " + std::to_string(c.Count) +
                                    " is no disk's sector count (-32768 to 65535)\n";
        // Finding the text at position 0 means that the output starts with it. Comparing with
        // !c.Disk checks both directions: the refusal must appear for 65536 and must be absent for
        // 65535.
        EXPECT_EQ(verify.Stdout.rfind(refusal, 0) == 0, !c.Disk) << c.Count << "\n"
                                                                 << verify.Stdout;
        // The image is compared with itself, so no difference in content can play a part; compare
        // gives its refusal on standard error, unlike verify.
        const ToolResult compare =
            RunQivtool({"compare", dir.File("disk.qiv"), dir.File("disk.qiv")});
        EXPECT_EQ(compare.Stderr.find("is no disk's sector count") != std::string::npos, !c.Disk)
            << c.Count << "\n"
            << Describe(compare);
    }
}

} // namespace
} // namespace qivtest
