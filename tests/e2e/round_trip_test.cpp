// Disks copied into an image and written back onto another disk of the same size, and both
// directions in one run on one drive.
#include "e2e/conversion_helpers.h"
#include "faultlib/fault_control.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace conversion;
using qivtest::FaultOp;
using qivtest::TempDir;

struct TripCase {
    int Sectors;
    bool Fat12;       // a floppy from mkfs.fat, otherwise a raw pattern disk
    bool LoopDevices; // both disks behind loop devices, otherwise plain files
    friend void PrintTo(const TripCase& c, std::ostream* os) { *os << c.Sectors << " sectors"; }
};

class RoundTrip : public ::testing::TestWithParam<TripCase> {};

TEST_P(RoundTrip, TargetEqualsSourceByteForByte) {
    const TripCase c = GetParam();
    TempDir dir;
    std::string source;
    if (c.Fat12) {
        qivtest::MakeFat12Disk(dir.File("source.raw"), c.Sectors / 2);
        source = qivtest::ReadFile(dir.File("source.raw"));
    } else {
        source = qivtest::MakeRawDisk(c.Sectors);
        qivtest::WriteFile(dir.File("source.raw"), source);
    }
    const std::string before = OtherDisk(c.Sectors);
    ASSERT_NE(before, source);
    qivtest::WriteFile(dir.File("target.raw"), before);

    std::optional<qivtest::LoopDevice> sourceLoop;
    std::optional<qivtest::LoopDevice> targetLoop;
    std::string sourceDrive = dir.File("source.raw");
    std::string targetDrive = dir.File("target.raw");
    if (c.LoopDevices) {
        std::string whyNot;
        if (!AttachLoop(sourceLoop, sourceDrive, false, &whyNot) ||
            !AttachLoop(targetLoop, targetDrive, false, &whyNot)) {
            GTEST_SKIP() << whyNot;
        }
        sourceDrive = sourceLoop->Path();
        targetDrive = targetLoop->Path();
    }
    const std::string image = dir.File("trip.QIV");

    const auto copied = qivtest::Run(DriveRun({"/A", "/DF", image}, sourceDrive));
    ASSERT_EQ(copied.ExitStatus, 0) << Describe(copied);
    ASSERT_TRUE(Same(qivtest::ReadFile(image), qivtest::ExpectedImage(source, c.Sectors)));

    // Drive A: still holds the source: a write that went there would leave the target as it was.
    const auto written = qivtest::Run(DriveRun({"/B", "/FD", image}, sourceDrive, targetDrive));
    ASSERT_EQ(written.ExitStatus, 0) << Describe(written);
    const qivtest::Screen& screen = written.Screen;
    const int heading = FindRow(screen, "Total sectors to write: ");
    ASSERT_NE(heading, 0) << Describe(written);
    EXPECT_EQ(screen.Row(heading), "Total sectors to write: " + std::to_string(c.Sectors));
    EXPECT_EQ(screen.Row(heading + 1), "") << Describe(written);
    const std::string progress = ProgressRow(ProgressValues(100, c.Sectors));
    EXPECT_EQ(screen.Row(heading + 2), progress) << Describe(written);
    // diskqiv ends the progress line when it ends, so the prompt starts a line of its own.
    EXPECT_EQ(screen.CursorRow, heading + 3) << Describe(written);
    EXPECT_EQ(screen.CursorColumn, 1) << Describe(written);

    sourceLoop.reset();
    targetLoop.reset();
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), source));
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("source.raw")), source));
}

INSTANTIATE_TEST_SUITE_P(Disks, RoundTrip,
                         ::testing::Values(TripCase{1, false, false}, TripCase{100, false, false},
                                           TripCase{101, false, false}, TripCase{720, false, true},
                                           TripCase{2880, true, false}),
                         [](const auto& p) {
                             return "Of" + std::to_string(p.param.Sectors) + "Sectors" +
                                    (p.param.Fat12 ? "Fat12" : "") +
                                    (p.param.LoopDevices ? "OnLoopDevices" : "");
                         });

class BothDirections : public ::testing::TestWithParam<bool> {};

TEST_P(BothDirections, DiskIsCopiedThenWrittenBackUnchanged) {
    const bool onLoopDevice = GetParam();
    constexpr int Sectors = 100;
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(Sectors);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    std::optional<qivtest::LoopDevice> loop;
    std::string drive = dir.File("disk.raw");
    if (onLoopDevice) {
        std::string whyNot;
        if (!AttachLoop(loop, drive, false, &whyNot)) {
            GTEST_SKIP() << whyNot;
        }
        drive = loop->Path();
    }
    auto options = DriveRun({"/A", "/DF", "/FD", dir.File("both")}, drive);
    // Rules that never fail only count: they show that the first and last sectors were written.
    ArmFaults(options, drive, {{FaultOp::Write, 0, 0}, {FaultOp::Write, Sectors - 1, 0}},
              dir.File("faults.log"));

    const auto result = qivtest::Run(options);

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_TRUE(
        Same(qivtest::ReadFile(dir.File("both.QIV")), qivtest::ExpectedImage(disk, Sectors)));
    EXPECT_EQ(qivtest::CountAttempts(dir.File("faults.log"), FaultOp::Write, 0), 1);
    EXPECT_EQ(qivtest::CountAttempts(dir.File("faults.log"), FaultOp::Write, Sectors - 1), 1);
    // The copy's progress row is ended by the line end before the second heading.
    const qivtest::Screen& screen = result.Screen;
    const int read = FindRow(screen, "Total sectors to read: 100");
    ASSERT_NE(read, 0) << Describe(result);
    EXPECT_EQ(screen.Row(read + 2), ProgressRow(ProgressValues(99, 99))) << Describe(result);
    EXPECT_EQ(screen.Row(read + 3), "Total sectors to write: 100") << Describe(result);
    EXPECT_EQ(screen.Row(read + 5), ProgressRow(ProgressValues(100, 100))) << Describe(result);
    EXPECT_EQ(screen.CursorRow, read + 6) << Describe(result);

    loop.reset();
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("disk.raw")), disk));
}

INSTANTIATE_TEST_SUITE_P(Drives, BothDirections, ::testing::Bool(), [](const auto& p) {
    return p.param ? std::string("LoopDevice") : std::string("PlainFile");
});

} // namespace
