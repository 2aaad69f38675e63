// A block device that is mounted is never written: every write attempt is refused, the retries
// run out with their message, and the device keeps every byte.
#include "conversion_helpers.h"
#include "fixtures/child_command.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qivtest;

namespace {

constexpr int Sectors = conversion::MountableSectors;

TEST(BusyDevice, MountedTargetIsNeverWritten) {
    TempDir dir;
    std::string whyNot;
    if (!CommandAvailable("mke2fs")) {
        GTEST_SKIP() << "mke2fs is not installed";
    }
    if (!conversion::MakeMountableFloppy(dir.File("floppy"), &whyNot)) {
        GTEST_SKIP() << whyNot;
    }
    std::optional<LoopDevice> loop;
    if (!conversion::AttachLoop(loop, dir.File("floppy"), false, &whyNot)) {
        GTEST_SKIP() << "no loop device: " << whyNot;
    }
    const std::string mountPoint = dir.File("mnt");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    if (mount(loop->Path().c_str(), mountPoint.c_str(), "ext2", 0, nullptr) != 0) {
        GTEST_SKIP() << "cannot mount ext2 here: " << strerror(errno);
    }
    // Mounting writes the superblock: what must not change is the device as mounted.
    const std::string before = ReadFile(loop->Path());
    WriteFile(dir.File("img.QIV"),
              ExpectedImage(before.substr(0, 512) + MakeRawDisk(Sectors).substr(512), Sectors));

    const RunResult r =
        qivtest::Run(conversion::DriveRun({"/A", "/FD", dir.File("img")}, loop->Path()));
    const std::string after = ReadFile(loop->Path());
    umount2(mountPoint.c_str(), MNT_DETACH);

    EXPECT_EQ(r.ExitStatus, 1) << conversion::Describe(r);
    const int row = conversion::FindRow(r.Screen, "Percent Finished:");
    ASSERT_GT(row, 0) << conversion::Describe(r);
    EXPECT_EQ(r.Screen.Row(row), "Percent Finished:            ERROR  19"
                                 "There was a problem writing to the disk.")
        << conversion::Describe(r);
    EXPECT_EQ(r.Screen.Row(row + 1), loop->Path() + ": Device or resource busy")
        << conversion::Describe(r);
    EXPECT_TRUE(conversion::Same(after, before));
}

} // namespace
