// Where the first data-safety rules stopped short: an image that changes under /FD, a header that
// does not match the boot sector it carries, an image that would land on the disk being copied, a
// name that would make an open wait, and a signal that nohup ignores.
#include "e2e/conversion_helpers.h"
#include "faultlib/fault_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace conversion;
using qivtest::TempDir;

// Big enough that a copy on the slow drive is still under way when the test acts.
constexpr int BigDisk = 20000;

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// /FD proves every batch of records it writes is the batch it checked before the first write: an
// image another program changes meanwhile (dd conv=notrunc of another image into it) ends the
// copy before the changed batch reaches the disk.
TEST(NothingLost, AnImageChangedUnderFileToDiskStopsTheCopyBeforeTheChange) {
    TempDir dir;
    const std::string source = qivtest::MakeRawDisk(BigDisk);
    const std::string target = OtherDisk(BigDisk);
    const std::string image = qivtest::ExpectedImage(source, BigDisk);
    qivtest::WriteFile(dir.File("img.QIV"), image);
    qivtest::WriteFile(dir.File("disk"), target);
    auto options = DriveRun({"/A", "/FD", dir.File("img")}, dir.File("disk"));
    OnASlowDrive(options, dir.File("disk"));
    qivtest::Session session(options);
    const qivtest::Screen screen = WaitUntilShown(session, 300);
    ASSERT_GE(ShownNumber(screen), 300) << qivtest::Describe(screen);
    // Records 10001 to 10100, the batch of sectors 10000 to 10099, from another disk's image.
    constexpr int Changed = 10000;
    const std::string other = qivtest::ExpectedImage(target, BigDisk);
    {
        FILE* file = fopen(dir.File("img.QIV").c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(fseek(file, static_cast<long>(Changed + 1) * RecordBytes, SEEK_SET), 0);
        const std::string batch = other.substr(static_cast<size_t>(Changed + 1) * RecordBytes,
                                               100 * static_cast<size_t>(RecordBytes));
        ASSERT_EQ(fwrite(batch.data(), 1, batch.size(), file), batch.size());
        ASSERT_EQ(fclose(file), 0);
    }
    const auto result = session.Finish();

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_NE(result.Console.find("The image file changed while it was written to the disk."),
              std::string::npos)
        << Describe(result);
    const std::string written = qivtest::ReadFile(dir.File("disk"));
    ASSERT_EQ(written.size(), target.size());
    // Nothing of the other image reached the disk: it holds this image's sectors up to some point
    // before the changed batch, and its own after that.
    int k = 0;
    while (k < BigDisk && Sector(written, k) == Sector(source, k)) {
        ++k;
    }
    EXPECT_LE(k, Changed);
    EXPECT_TRUE(Same(written.substr(static_cast<size_t>(k) * SectorBytes),
                     target.substr(static_cast<size_t>(k) * SectorBytes)));
}

// While /FD writes an image onto a disk it holds the image: a /DF of that name is refused and the
// image stays whole.
TEST(NothingLost, AnImageBeingRestoredIsNotReplacedMeanwhile) {
    TempDir dir;
    const std::string source = qivtest::MakeRawDisk(BigDisk);
    const std::string image = qivtest::ExpectedImage(source, BigDisk);
    qivtest::WriteFile(dir.File("img.QIV"), image);
    qivtest::WriteFile(dir.File("disk"), OtherDisk(BigDisk));
    qivtest::WriteFile(dir.File("another.raw"), qivtest::MakeRawDisk(200, 512, -1, 9));
    auto options = DriveRun({"/A", "/FD", dir.File("img")}, dir.File("disk"));
    OnASlowDrive(options, dir.File("disk"));
    qivtest::Session session(options);
    ASSERT_GE(ShownNumber(WaitUntilShown(session, 300)), 300);

    auto copy = DriveRun({"/A", "/DF", "/Y", dir.File("img")}, dir.File("another.raw"));
    copy.Terminal = false;
    const auto refused = qivtest::Run(copy);
    const auto restored = session.Finish();

    EXPECT_EQ(refused.ExitStatus, 1) << refused.Console;
    EXPECT_NE(refused.Console.find("Another program is writing this image file now.\n"),
              std::string::npos)
        << refused.Console;
    EXPECT_FALSE(Exists(dir.File("img.QIV.part")));
    EXPECT_EQ(restored.ExitStatus, 0) << Describe(restored);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("img.QIV")), image));
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("disk")), source));
}

// The header's count and the count of the boot sector in record 1 must agree: written onto a disk
// of the header's size, that boot sector would claim another. Bytes behind the last record stay
// accepted, as old transfers padded files.
TEST(NothingLost, AHeaderThatDisagreesWithItsBootSectorIsRefused) {
    TempDir dir;
    // A boot sector that says 2880 sectors, in an image whose header says 720.
    std::string disk = qivtest::MakeRawDisk(720);
    disk[19] = static_cast<char>(2880 & 0xFF);
    disk[20] = static_cast<char>(2880 >> 8);
    std::string image = qivtest::ExpectedImage(disk, 720);
    const std::string target = OtherDisk(720);
    qivtest::WriteFile(dir.File("bad.QIV"), image);
    qivtest::WriteFile(dir.File("disk"), target);
    const auto refused = qivtest::Run(DriveRun({"/A", "/FD", dir.File("bad")}, dir.File("disk")));
    EXPECT_EQ(refused.ExitStatus, 1) << Describe(refused);
    EXPECT_NE(PlainConsole(refused.Console)
                  .find("Percent Finished:           The image file's header does not give the "
                        "count of the boot sector it holds."),
              std::string::npos)
        << Describe(refused);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("disk")), target)) << "nothing may be written";

    const std::string good = qivtest::ExpectedImage(qivtest::MakeRawDisk(720), 720);
    qivtest::WriteFile(dir.File("padded.QIV"), good + std::string(1000, '\x1A'));
    const auto padded = qivtest::Run(DriveRun({"/A", "/FD", dir.File("padded")}, dir.File("disk")));
    EXPECT_EQ(padded.ExitStatus, 0) << Describe(padded);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("disk")), qivtest::MakeRawDisk(720)));
}

// A signal ignored when the program starts stays ignored: under nohup a hang-up does not end the
// copy, which runs to its end.
TEST(NothingLost, AHangUpThatNohupIgnoresDoesNotEndTheCopy) {
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(BigDisk);
    qivtest::WriteFile(dir.File("disk"), disk);
    qivtest::RunOptions options;
    options.Binary = "/bin/sh";
    options.Args = {"-c", "trap '' HUP; exec \"$QIV\" /A /DF \"$IMAGE\""};
    options.Env["QIV"] = qivtest::QivBinary();
    options.Env["IMAGE"] = dir.File("img");
    options.Env["QIV_DRIVE_A"] = dir.File("disk");
    OnASlowDrive(options, dir.File("disk"));
    qivtest::Session session(options);
    ASSERT_GE(ShownNumber(WaitUntilShown(session, 300)), 300);
    // Held while the hang-up is sent, so that it surely comes in the middle of the copy.
    session.SendSignal(SIGSTOP);
    ASSERT_TRUE(session.WaitUntilStopped()) << "the copy ended before the hang-up";
    session.SendSignal(SIGHUP);
    session.SendSignal(SIGCONT);
    const auto result = session.Finish();
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_TRUE(
        Same(qivtest::ReadFile(dir.File("img.QIV")), qivtest::ExpectedImage(disk, BigDisk)));
}

// The image never lands on the disk being copied: not into a folder on the disk's own file system,
// and not onto a second loop device over the file behind the drive.
TEST(NothingLost, TheImageNeverLandsOnTheDiskBeingCopied) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a disk needs root";
    }
    TempDir dir;
    std::string why;
    if (!MakeMountableFloppy(dir.File("floppy.img"), &why)) {
        GTEST_SKIP() << why;
    }
    const std::string before = qivtest::ReadFile(dir.File("floppy.img"));
    std::optional<qivtest::LoopDevice> drive;
    std::optional<qivtest::LoopDevice> second;
    if (!AttachLoop(drive, dir.File("floppy.img"), false, &why) ||
        !AttachLoop(second, dir.File("floppy.img"), false, &why)) {
        GTEST_SKIP() << why;
    }
    // The image's name, a link to the second loop device, as a user gives a device a name.
    ASSERT_EQ(symlink(second->Path().c_str(), dir.File("second.QIV").c_str()), 0);
    auto onto = DriveRun({"/A", "/DF", "/Y", dir.File("second.QIV")}, drive->Path());
    onto.Terminal = false;
    const auto same = qivtest::Run(onto);
    EXPECT_EQ(same.ExitStatus, 1) << Describe(same);
    EXPECT_NE(same.Console.find("The image file is the disk in the drive itself.\n"),
              std::string::npos)
        << same.Console;

    std::filesystem::create_directory(dir.File("mnt"));
    if (mount(drive->Path().c_str(), dir.File("mnt").c_str(), "ext2", MS_RDONLY, nullptr) != 0) {
        GTEST_SKIP() << "cannot mount: " << strerror(errno);
    }
    auto into = DriveRun({"/A", "/DF", dir.File("mnt/backup")}, drive->Path());
    into.Terminal = false;
    const auto onDisk = qivtest::Run(into);
    // The rescue of a failing disk neither.
    qivtest::RunOptions rescue;
    rescue.Binary = qivtest::QivBinary().substr(0, qivtest::QivBinary().rfind('/') + 1) + "qivtool";
    rescue.Args = {"rescue", drive->Path(), dir.File("mnt/rescued.QIV")};
    rescue.Terminal = false;
    const auto rescued = qivtest::Run(rescue);
    // Nor qivtool's pack of it, which copies as /DF does.
    qivtest::RunOptions pack = rescue;
    pack.Args = {"pack", drive->Path(), dir.File("mnt/packed.QIV")};
    const auto packed = qivtest::Run(pack);
    umount(dir.File("mnt").c_str());
    EXPECT_EQ(packed.ExitStatus, 1) << Describe(packed);
    EXPECT_NE(packed.Console.find("is on the disk being packed"), std::string::npos)
        << packed.Console;
    EXPECT_EQ(rescued.ExitStatus, 1) << Describe(rescued);
    EXPECT_NE(rescued.Console.find("is on the disk being rescued"), std::string::npos)
        << rescued.Console;
    EXPECT_EQ(onDisk.ExitStatus, 1) << Describe(onDisk);
    EXPECT_NE(onDisk.Console.find("The image file would be written onto the disk in the drive.\n"),
              std::string::npos)
        << onDisk.Console;
    EXPECT_FALSE(Exists(dir.File("mnt/backup.QIV")));
    drive.reset();
    second.reset();
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("floppy.img")), before));
}

} // namespace
