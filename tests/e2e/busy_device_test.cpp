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

constexpr int Sectors = 2880;

// A 1.44 MB ext2 file system whose first sector, which ext2 leaves to a boot loader, also carries
// the floppy parameters diskqiv looks for: 512 bytes per sector and 2880 sectors.
bool MakeMountableFloppy(const std::string& path, std::string* whyNot) {
    WriteFile(path, std::string(static_cast<size_t>(Sectors) * 512, '\0'));
    const CommandResult made = RunCommand({"mke2fs", "-q", "-F", "-t", "ext2", path});
    if (made.ExitStatus != 0) {
        *whyNot = "mke2fs failed: " + made.Output;
        return false;
    }
    std::string disk = ReadFile(path);
    disk[11] = 0x00;
    disk[12] = 0x02;
    disk[19] = static_cast<char>(Sectors & 0xFF);
    disk[20] = static_cast<char>(Sectors >> 8);
    WriteFile(path, disk);
    return true;
}

TEST(BusyDevice, MountedTargetIsNeverWritten) {
    TempDir dir;
    std::string whyNot;
    if (!CommandAvailable("mke2fs")) {
        GTEST_SKIP() << "mke2fs is not installed";
    }
    if (!MakeMountableFloppy(dir.File("floppy"), &whyNot)) {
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
    EXPECT_TRUE(conversion::Same(after, before));
}

} // namespace
