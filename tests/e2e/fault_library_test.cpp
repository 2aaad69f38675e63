// The fault library on the binary itself: a sector it is told to fail fails exactly as often as
// told, on a raw file and on a block device, for reads, writes and the final sync, and every
// attempt is counted; a slow drive makes every request wait. Other tests lean on it for every
// sector fault.
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "harness/qiv_run.h"

#include <chrono>
#include <gtest/gtest.h>
#include <utility>

namespace {

using namespace qivtest;

RunOptions FaultedRun(const std::vector<std::string>& args, const std::string& drive,
                      const std::vector<FaultRule>& rules, const TempDir& dir) {
    RunOptions options;
    options.Args = args;
    options.WorkDir = dir.Path();
    options.Env = FaultEnvironment(drive, rules, dir.File("faults.log"));
    options.Env["QIV_DRIVE_A"] = drive;
    options.Preload = {FaultLibraryPath()};
    options.Timeout = std::chrono::milliseconds(30000);
    return options;
}

TEST(FaultLibrary, ReadFailsAsOftenAsToldThenPasses) {
    TempDir dir;
    const std::string disk = MakeRawDisk(30);
    WriteFile(dir.File("disk.raw"), disk);
    const RunResult result = qivtest::Run(
        FaultedRun({"/A", "/DF", "COPY"}, dir.File("disk.raw"), {{FaultOp::Read, 5, 3}}, dir));
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result.Screen);
    EXPECT_EQ(CountAttempts(dir.File("faults.log"), FaultOp::Read, 5), 4);
    EXPECT_EQ(CountAttempts(dir.File("faults.log"), FaultOp::Read, 6), 0) << "no rule, no line";
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("COPY.QIV")), ExpectedImage(disk, 30)), "");
}

TEST(FaultLibrary, WriteThatAlwaysFailsNeverReachesTheFile) {
    TempDir dir;
    const std::string source = MakeRawDisk(30, 512, -1, 1);
    const std::string target = MakeRawDisk(30, 512, -1, 2);
    WriteFile(dir.File("IMAGE.QIV"), ExpectedImage(source, 30));
    WriteFile(dir.File("disk.raw"), target);
    const RunResult result = qivtest::Run(
        FaultedRun({"/A", "/FD", "IMAGE"}, dir.File("disk.raw"), {{FaultOp::Write, 2, -1}}, dir));
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result.Screen);
    EXPECT_EQ(CountAttempts(dir.File("faults.log"), FaultOp::Write, 2), 20);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.raw")),
                              source.substr(0, 2 * 512) + target.substr(2 * 512)),
              "");
}

// The program syncs a drive file once and takes a failure as final, so a sync rule shows in one
// attempt: failing, or only counted.
TEST(FaultLibrary, SyncFailsWhenTold) {
    for (const int failures : {0, 2}) {
        TempDir dir;
        const std::string source = MakeRawDisk(30, 512, -1, 1);
        WriteFile(dir.File("IMAGE.QIV"), ExpectedImage(source, 30));
        WriteFile(dir.File("disk.raw"), MakeRawDisk(30, 512, -1, 2));
        const RunResult result = qivtest::Run(FaultedRun(
            {"/A", "/FD", "IMAGE"}, dir.File("disk.raw"), {{FaultOp::Sync, 0, failures}}, dir));
        EXPECT_EQ(result.ExitStatus, failures == 0 ? 0 : 1) << Describe(result.Screen);
        EXPECT_EQ(CountAttempts(dir.File("faults.log"), FaultOp::Sync, 0), 1) << failures;
    }
}

TEST(FaultLibrary, FaultsABlockDeviceByAnyName) {
    TempDir dir;
    const std::string disk = MakeRawDisk(30);
    WriteFile(dir.File("backing.img"), disk);
    std::string why;
    auto loop = LoopDevice::Attach(dir.File("backing.img"), true, &why);
    if (!loop) {
        GTEST_SKIP() << why;
    }
    // The program opens the device by a link; the rules name the device itself.
    ASSERT_EQ(symlink(loop->Path().c_str(), dir.File("floppy").c_str()), 0);
    RunOptions options =
        FaultedRun({"/A", "/DF", "COPY"}, loop->Path(), {{FaultOp::Read, 3, 1}}, dir);
    options.Env["QIV_DRIVE_A"] = dir.File("floppy");
    const RunResult result = qivtest::Run(options);
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result.Screen);
    EXPECT_EQ(CountAttempts(dir.File("faults.log"), FaultOp::Read, 3), 2);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("COPY.QIV")), ExpectedImage(disk, 30)), "");
}

// A slow drive: every request waits before it is made, for reads and writes alike, and the copy
// is still whole. 720 sectors go in 40 requests of a track and one for the boot sector each way.
TEST(FaultLibrary, ASlowDriveMakesEveryRequestWait) {
    TempDir dir;
    const std::string disk = MakeRawDisk(720);
    WriteFile(dir.File("disk.raw"), disk);
    WriteFile(dir.File("target.raw"), MakeRawDisk(720, 512, -1, 2));
    constexpr int Microseconds = 5000;
    const auto minimum = std::chrono::microseconds(40 * Microseconds);
    for (const auto& [args, drive] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"/A", "/DF", "COPY"}, "disk.raw"}, {{"/A", "/FD", "COPY"}, "target.raw"}}) {
        RunOptions options;
        options.Args = args;
        options.WorkDir = dir.Path();
        options.Env = SlowDriveEnvironment(dir.File(drive), Microseconds);
        options.Env["QIV_DRIVE_A"] = dir.File(drive);
        options.Preload = {FaultLibraryPath()};
        const auto start = std::chrono::steady_clock::now();
        const RunResult result = qivtest::Run(options);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.ExitStatus, 0) << args[1] << "\n" << Describe(result.Screen);
        EXPECT_GE(took, minimum)
            << args[1] << " took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("COPY.QIV")), ExpectedImage(disk, 720)), "");
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("target.raw")), disk), "");
}

} // namespace
