// Sector counts above 32767: the boot sector's count is unsigned, so 32768 to 65535 sectors are an
// image's positive header count, and every subcommand takes them.
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace qivtest {
namespace {

// Each count goes through one chain: pack a raw disk, check the image's bytes and header, then
// have info, verify, compare and extract read that same image. A failed pack or extract ends the
// test, since the steps after it read the file it should have made.
TEST(QivtoolSectorCounts, CountsAboveTheSignedRangeArePositive) {
    // Read as signed 16-bit numbers these would be -32768, -25536 and -1, so a sign extension
    // anywhere in the chain shows up as a negative count.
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
        // The header count is little-endian: 40000 (0x9C40) is stored as 40 9C 00 00. The casts
        // matter where char is signed, because 0x9C would otherwise widen to a negative int and
        // set the upper bits.
        const uint32_t header =
            static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
            static_cast<uint8_t>(bytes[2]) << 16 | static_cast<uint8_t>(bytes[3]) << 24;
        EXPECT_EQ(header, static_cast<uint32_t>(sectors));

        const ToolResult info = RunQivtool({"info", image});
        EXPECT_EQ(info.ExitStatus, 0) << sectors << "\n" << Describe(info);
        // The newlines on both sides pin the whole line, so neither -32768 nor a longer number
        // that starts with the same digits can match.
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
    // Two pairs, each with the last count accepted and the first one refused, at the upper and the
    // lower end.
    const Case cases[] = {{65535, true}, {65536, false}, {-32768, true}, {-32769, false}};
    for (const Case& c : cases) {
        // The image is built for three sectors and only its header count is then overwritten, so
        // none of the four counts fits the data.
        std::string image = ExpectedImage(MakeRawDisk(3), 3);
        SetHeaderCount(image, c.Count);
        WriteFile(dir.File("disk.qiv"), image);
        const ToolResult verify = RunQivtool({"verify", dir.File("disk.qiv")});
        // Verify fails in all four cases, so the exit status can't tell a refused count from a
        // mismatched one; the message below does.
        EXPECT_EQ(verify.ExitStatus, 1) << c.Count;
        const std::string refusal = "header: count " + std::to_string(c.Count) +
                                    " is no disk's sector count (-32768 to 65535)\n";
        // rfind from position 0 tests for a prefix. Comparing it with !c.Disk checks both ways:
        // 65536 and -32769 must open with the refusal, 65535 and -32768 must not.
        EXPECT_EQ(verify.Stdout.rfind(refusal, 0) == 0, !c.Disk) << c.Count << "\n"
                                                                 << verify.Stdout;
        const ToolResult compare =
            RunQivtool({"compare", dir.File("disk.qiv"), dir.File("disk.qiv")});
        // Compare reports on stderr, where verify uses stdout, and the words may stand anywhere in
        // it.
        EXPECT_EQ(compare.Stderr.find("is no disk's sector count") != std::string::npos, !c.Disk)
            << c.Count << "\n"
            << Describe(compare);
    }
}

// The header-only images of a zero or negative count hold no sector of their disk: no subcommand
// that reads an image calls one a success, and none makes an output of it.
TEST(QivtoolSectorCounts, NoHeaderOnlyImageIsASuccess) {
    for (const int32_t count : {0, -1, -32768}) {
        SCOPED_TRACE(count);
        TempDir dir;
        const std::string image = dir.File("old.qiv");
        // The mask gives the count's low 16 bits as an unsigned value: 0 stays 0, -1 becomes 65535
        // and -32768 becomes 32768.
        WriteFile(image, ExpectedImage(MakeRawDisk(4, 512, count & 0xFFFF), count));
        WriteFile(dir.File("drive.img"), MakeRawDisk(720));
        const std::string raw = dir.File("out.img");
        const std::string tree = dir.File("tree");
        // The commands share one folder and run in this order, so anything one of them leaves
        // behind is still there for the check after the loop.
        const std::vector<std::vector<std::string>> commands = {
            {"info", image},
            {"info", "--json", image},
            {"verify", image},
            {"verify", "--json", image},
            {"extract", image, raw},
            {"extract", "--force", image, raw},
            {"compare", image, dir.File("drive.img")},
            {"map", image},
            {"files", image},
            {"get", image, "README.TXT", raw},
            {"get", image, "--all", tree},
        };
        for (const std::vector<std::string>& args : commands) {
            // An option is added to the label only when it comes second, which tells "verify" from
            // "verify --json"; both get commands are labelled "get".
            SCOPED_TRACE(args[0] + (args[1].starts_with("-") ? " " + args[1] : ""));
            const ToolResult result = RunQivtool(args);
            EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
            EXPECT_EQ(result.Stdout.find("\"whole\": true"), std::string::npos) << result.Stdout;
            EXPECT_EQ(result.Stdout.find("\"all_whole\": true"), std::string::npos)
                << result.Stdout;
        }
        // The list must match exactly, in this order: only the two inputs remain, so out.img, tree
        // or a partial file would fail it.
        EXPECT_EQ(DirectoryEntries(dir.Path()), (std::vector<std::string>{"drive.img", "old.qiv"}))
            << "no output, no NAME.part";
    }
}

} // namespace
} // namespace qivtest
