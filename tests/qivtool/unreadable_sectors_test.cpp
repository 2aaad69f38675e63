// Sectors that fail to read, made to fail below qivtool by the preloaded fault library.
#include "fat_disks.h"
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>

namespace qivtest {
namespace {

ToolOptions FailingReads(const std::string& path, const std::vector<int>& sectors,
                         const std::string& log) {
    std::vector<FaultRule> rules;
    for (int sector : sectors) {
        rules.push_back({FaultOp::Read, sector, -1});
    }
    ToolOptions options;
    options.Env = WithFaultLibrary(FaultEnvironment(path, rules, log));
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

// A floppy whose first FAT sector and one sector of a file never read, in a raw disk file and on
// a loop device (where the boot sector never reads either): files lists it all the same (the FAT
// from its second copy, the boot sector's place taken by the floppy format's layout) and marks
// the file; get --force writes zeros for that sector. A track request that fails is no attempt of
// its sectors: each failing sector is then read on its own once, and the loop device's boot
// sector once more before that, alone, as the first read of every drive.
TEST(QivtoolUnreadableSectors, FilesOnADriveMarksWhatTheyHit) {
    MtoolsEnvironment environment;
    TempDir dir;
    const std::string floppy = dir.File("floppy.img");
    MakeMtoolsDisk(floppy, 1440, 12);
    const nlohmann::json listing =
        nlohmann::json::parse(RunQivtool({"files", "--json", floppy}).Stdout);
    int64_t a = -1;
    for (const nlohmann::json& entry : listing["entries"]) {
        if (entry["path"] == "/A.BIN") {
            a = 33 + entry["first_cluster"].get<int64_t>() - 2;
        }
    }
    ASSERT_GE(a, 33);
    const int failing = static_cast<int>(a + 4);
    std::string expected = Mtools({"mcopy", "-i", floppy, "::A.BIN", "-"});
    expected.replace(4 * 512, 512, std::string(512, '\0'));

    std::string why;
    std::optional<LoopDevice> loop = LoopDevice::Attach(floppy, true, &why);
    if (!loop) {
        std::cout << "loop device case skipped: " << why << "\n";
    }
    for (const bool onLoop : {false, true}) {
        if (onLoop && !loop) {
            continue;
        }
        // A regular file whose first sector fails cannot be told from a QIV image: there a
        // failed read is the file's, and named.
        const std::string drive = onLoop ? loop->Path() : floppy;
        const std::vector<int> sectors =
            onLoop ? std::vector<int>{0, 1, failing} : std::vector<int>{1, failing};
        const std::string log = dir.File(onLoop ? "loop.log" : "file.log");
        const ToolOptions options = FailingReads(drive, sectors, log);
        const ToolResult files = RunQivtool({"files", drive}, options);
        EXPECT_EQ(files.ExitStatus, 1) << Describe(files);
        const std::string boot =
            onLoop ? "boot sector: not read; the layout of a standard 1.44M floppy is used, as "
                     "the media byte of a FAT copy shows\n"
                   : "boot sector: good\n";
        for (const std::string& line :
             {"\n" + boot + "FAT 1: 9 sectors, 1 lost (1 not read)\nFAT 2: 9 sectors, good\n",
              std::string("  /A.BIN\n            LOST 1 of 20 sectors (1 not read)\n"),
              std::string("\n14 files, 52945 bytes, 1 file hit (1 sector lost); 3 folders\n")}) {
            EXPECT_NE(files.Stdout.find(line), std::string::npos) << line << "\n" << files.Stdout;
        }
        for (const int sector : sectors) {
            EXPECT_EQ(CountAttempts(log, FaultOp::Read, sector), sector == 0 ? 2 : 1)
                << drive << " " << sector;
        }
        const std::string out = dir.File(onLoop ? "loop.bin" : "file.bin");
        const ToolResult got = RunQivtool({"get", "--force", drive, "/A.BIN", out}, options);
        ASSERT_EQ(got.ExitStatus, 0) << Describe(got);
        EXPECT_EQ(ReadFile(out), expected) << drive;
    }
}

// An image whose file cannot be read (EIO from the system) is a failure, named as such.
TEST(QivtoolUnreadableSectors, FilesNamesAnImageThatFailsToRead) {
    MtoolsEnvironment environment;
    TempDir dir;
    MakeMtoolsDisk(dir.File("disk.img"), 1440, 12);
    WriteFile(dir.File("disk.qiv"), ExpectedImage(ReadFile(dir.File("disk.img")), 2880));
    // Record 40, a data sector, starts at byte 20640: in the image file's 512-byte block 40.
    const ToolOptions options = FailingReads(dir.File("disk.qiv"), {40}, dir.File("log"));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"files", dir.File("disk.qiv")},
          {"get", dir.File("disk.qiv"), "--all", dir.File("out")}}) {
        const ToolResult result = RunQivtool(args, options);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, "qivtool: " + dir.File("disk.qiv") + ": Input/output error\n");
    }
}

} // namespace
} // namespace qivtest
