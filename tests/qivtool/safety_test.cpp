// Names that cannot reach the terminal as control sequences, replaced files that keep their
// permission bits and owner, and images on block devices measured by the device's own size.
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace qivtest {
namespace {

// Each case puts the odd name in a different role: input, output, missing file, subcommand or
// surplus word. Some of them must fail, so the loop checks no exit status, only what reaches the
// two streams.
TEST(QivtoolSafety, NamesAreShownEscapedOnBothStreams) {
    TempDir dir;
    // ESC [ 2 J clears a screen; the backslash is escaped too, so every \x reads back to a byte.
    const std::string odd = "a\x1b[2J\\b\x7f";
    // ESC, byte 0x1B, becomes the four characters \x1B, the backslash 0x5C becomes \x5C and DEL
    // becomes \x7F; the printable [2J stays as it is.
    const std::string shown = "a\\x1B[2J\\x5Cb\\x7F";
    const std::string image = dir.File(odd + ".qiv");
    const std::string raw = dir.File(odd + ".img");
    WriteFile(raw, MakeRawDisk(40));
    // The order matters: pack comes first because it creates the image that the later cases read.
    // The name ending in -none and the bare name in the directory are never created.
    const std::vector<std::vector<std::string>> cases = {
        {"pack", raw, image},
        {"info", image},
        {"verify", image, image},
        {"compare", image, raw},
        {"map", image},
        {"extract", image, dir.File(odd + ".out")},
        {"verify", dir.File(odd + "-none")},
        {"info", raw},
        {"compare", image, dir.File(odd)},
        {odd},
        {"info", image, odd},
    };
    for (const std::vector<std::string>& args : cases) {
        const ToolResult result = RunQivtool(args);
        const std::string label = args[0] + " " + args.back();
        EXPECT_EQ(result.Stdout.find('\x1b'), std::string::npos) << label << "\n" << result.Stdout;
        EXPECT_EQ(result.Stderr.find('\x1b'), std::string::npos) << label << "\n" << result.Stderr;
        EXPECT_EQ(result.Stdout.find('\x7f'), std::string::npos) << label;
        EXPECT_EQ(result.Stderr.find('\x7f'), std::string::npos) << label;
        // The name may be on either stream, so the two are joined. Without this check a run that
        // printed nothing, or dropped the name, would pass the four checks above.
        EXPECT_NE((result.Stdout + result.Stderr).find(shown), std::string::npos)
            << label << "\n"
            << Describe(result);
    }
    // The directory's own path is expected unchanged, so this holds as long as the temporary
    // directory's name has no byte that needs escaping.
    EXPECT_EQ(RunQivtool({"verify", dir.File(odd + "-none")}).Stderr,
              "qivtool: " + dir.Path() + "/" + shown + "-none: No such file or directory\n");
    EXPECT_EQ(RunQivtool({odd}).Stderr, "qivtool: " + shown +
                                            ": no such subcommand\n"
                                            "Try 'qivtool --help' for more information.\n");
}

TEST(QivtoolSafety, JsonCarriesNamesAsTheyAre) {
    TempDir dir;
    const std::string escape = dir.File("a\x1b[2Jb.qiv");
    const std::string notUtf8 = dir.File("c\xff.qiv");
    for (const std::string& name : {escape, notUtf8}) {
        WriteFile(name, ExpectedImage(MakeRawDisk(10), 10));
    }
    const ToolResult result = RunQivtool({"verify", "--json", escape, notUtf8});
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    // JSON allows no raw control character inside a string, so ESC has to be written as an escape.
    // The parser turns it back into the byte, which is why the parsed name must equal the original
    // one.
    EXPECT_EQ(result.Stdout.find('\x1b'), std::string::npos);
    const nlohmann::json document = nlohmann::json::parse(result.Stdout);
    EXPECT_EQ(document["images"][0]["image"], escape);
    // A byte that is no UTF-8 becomes U+FFFD: a JSON document holds text only.
    EXPECT_EQ(document["images"][1]["image"], dir.File("c\xEF\xBF\xBD.qiv"));
}

TEST(QivtoolSafety, AReplacedFileKeepsItsPermissionBitsAndOwner) {
    TempDir dir;
    const std::string raw = dir.File("disk.img");
    const std::string image = dir.File("disk.qiv");
    WriteFile(raw, MakeRawDisk(50));
    WriteFile(image, ExpectedImage(MakeRawDisk(50), 50));
    // Output repeats the last word of Args, so that the loop can prepare the old file and inspect
    // the new one without knowing the subcommand.
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Output;
    };
    const Case cases[] = {
        {"extract", {"extract", image, dir.File("out.img")}, dir.File("out.img")},
        {"pack", {"pack", raw, dir.File("out.qiv")}, dir.File("out.qiv")},
    };
    for (const Case& c : cases) {
        // 0400 is the hardest mode: an ordinary owner cannot open such a file for writing, yet the
        // replacement must succeed. It stands last so that no later round has to write "an older
        // file" over it; the next case has another output.
        for (mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0777}, mode_t{0400}}) {
            WriteFile(c.Output, "an older file");
            ASSERT_EQ(chmod(c.Output.c_str(), mode), 0);
            // Only root can give a file to another owner, so the ids are set and checked in that
            // case alone; other users still test the permission bits.
            const bool root = geteuid() == 0;
            if (root) {
                ASSERT_EQ(chown(c.Output.c_str(), 1234, 4321), 0);
            }
            const ToolResult result = RunQivtool(c.Args);
            ASSERT_EQ(result.ExitStatus, 0) << c.Name << "\n" << Describe(result);
            struct stat info;
            ASSERT_EQ(stat(c.Output.c_str(), &info), 0);
            // The mask drops the file type but keeps the set-id and sticky bits, so a replacement
            // that gained one of those fails too.
            EXPECT_EQ(info.st_mode & 07777, mode) << c.Name << " " << std::oct << mode;
            // A tool that left the old file alone would keep mode and owner as well; the changed
            // content proves that a replacement took place.
            EXPECT_NE(ReadFile(c.Output), "an older file") << c.Name;
            if (root) {
                EXPECT_EQ(info.st_uid, 1234u) << c.Name;
                EXPECT_EQ(info.st_gid, 4321u) << c.Name;
            }
        }
    }
}

TEST(QivtoolSafety, AnImageOnABlockDeviceIsMeasuredByTheDevice) {
    // 1023 sectors make an image of 1024 records, 528384 bytes: whole 512-byte blocks, so the
    // loop device holds it exactly; its st_size is 0.
    TempDir dir;
    // A record takes 516 bytes: 1024 * 516 = 528384 = 1032 * 512, so no part of a block is left
    // over.
    const std::string raw = MakeRawDisk(1023, 512, -1, 4);
    const std::string file = dir.File("disk.qiv");
    WriteFile(file, ExpectedImage(raw, 1023));
    std::string whyNot;
    std::optional<LoopDevice> loop = LoopDevice::Attach(file, true, &whyNot);
    // Where no loop device can be attached, the test is skipped with the reason instead of
    // failing.
    if (!loop) {
        GTEST_SKIP() << whyNot;
    }
    const std::string device = loop->Path();
    const ToolResult info = RunQivtool({"info", device});
    EXPECT_EQ(info.ExitStatus, 0) << Describe(info);
    EXPECT_NE(info.Stdout.find("\nfile length:        528384 bytes, as the header count needs\n"),
              std::string::npos)
        << info.Stdout;
    const ToolResult verify = RunQivtool({"verify", device});
    EXPECT_EQ(verify.ExitStatus, 0) << Describe(verify);
    EXPECT_EQ(verify.Stdout,
              device + ": whole: 1023 sectors, every checksum right, 528384 bytes\n");
    const ToolResult extract = RunQivtool({"extract", device, dir.File("back.img")});
    ASSERT_EQ(extract.ExitStatus, 0) << Describe(extract);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("back.img")), raw), "");
}

} // namespace
} // namespace qivtest
