// Sectors that fail to read, made to fail below qivtool by the preloaded fault library.
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace qivtest {
namespace {

ToolOptions FailingReads(const std::string& path, const std::vector<int>& sectors,
                         const std::string& log) {
    std::vector<FaultRule> rules;
    for (int sector : sectors) {
        rules.push_back({FaultOp::Read, sector, -1});
    }
    ToolOptions options;
    options.Env = FaultEnvironment(path, rules, log);
    options.Env["LD_PRELOAD"] = FaultLibraryPath();
    // A sanitized binary would refuse a preloaded library that comes before its runtime.
    options.Env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    return options;
}

TEST(QivtoolUnreadableSectors, CompareListsThemAndGoesOn) {
    TempDir dir;
    const std::string raw = MakeRawDisk(200);
    WriteFile(dir.File("disk.qiv"), ExpectedImage(raw, 200));
    WriteFile(dir.File("drive.img"), raw);
    const ToolResult result =
        RunQivtool({"compare", dir.File("disk.qiv"), dir.File("drive.img")},
                   FailingReads(dir.File("drive.img"), {7, 150}, dir.File("log")));
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const std::string drive = dir.File("drive.img");
    EXPECT_EQ(result.Stdout, "sector 7: cannot be read from " + drive +
                                 ": Input/output error\n"
                                 "sector 150: cannot be read from " +
                                 drive + ": Input/output error\n" + dir.File("disk.qiv") + " and " +
                                 drive +
                                 ": NOT the same: 198 of 200 sectors compared, 2 unreadable\n");
    // One read of each: a sector that failed is not read again.
    EXPECT_EQ(CountAttempts(dir.File("log"), FaultOp::Read, 7), 1);
}

TEST(QivtoolUnreadableSectors, PackStopsAndLeavesNoImage) {
    TempDir dir;
    WriteFile(dir.File("disk.img"), MakeRawDisk(200));
    const ToolResult result =
        RunQivtool({"pack", dir.File("disk.img"), dir.File("disk.qiv")},
                   FailingReads(dir.File("disk.img"), {120}, dir.File("log")));
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(result.Stderr,
              "qivtool: " + dir.File("disk.img") + ": sector 120: Input/output error\n");
    EXPECT_EQ(DirectoryEntries(dir.Path()), (std::vector<std::string>{"disk.img", "log"}));
}

TEST(QivtoolUnreadableSectors, AnImageThatFailsToReadIsNamed) {
    TempDir dir;
    WriteFile(dir.File("disk.qiv"), ExpectedImage(MakeRawDisk(200), 200));
    // Record 50 starts at byte 25800, inside the image file's 512-byte block 50.
    const ToolOptions options = FailingReads(dir.File("disk.qiv"), {50}, dir.File("log"));
    for (const char* subcommand : {"verify", "extract"}) {
        std::vector<std::string> args = {subcommand, dir.File("disk.qiv")};
        if (std::string(subcommand) == "extract") {
            args.push_back(dir.File("disk.img"));
        }
        const ToolResult result = RunQivtool(args, options);
        EXPECT_EQ(result.ExitStatus, 1) << subcommand << "\n" << Describe(result);
        EXPECT_EQ(result.Stderr, "qivtool: " + dir.File("disk.qiv") + ": Input/output error\n")
            << subcommand;
    }
    // Nothing beside the image: no output, no NAME.part (the fault library's log aside).
    std::vector<std::string> entries = DirectoryEntries(dir.Path());
    std::erase(entries, "log");
    EXPECT_EQ(entries, std::vector<std::string>{"disk.qiv"});
}

} // namespace
} // namespace qivtest
