// How diskqiv replaces an image and moves a disk: a track a drive request, the new image durable
// before it takes the name and the folder durable after, and the rules for the name it replaces
// (a NAME.part already there, a link, the file's owner and attributes, a device held by another
// copy). What reaches the system is written down below the program by libqivtrace.
#include "e2e/conversion_helpers.h"
#include "faultlib/fault_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace conversion;
using qivtest::TempDir;

constexpr int Sectors = 720;

// A 360K disk whose boot sector gives 9 sectors a track and 2 heads.
std::string DiskOfNineSectorTracks() {
    std::string disk = qivtest::MakeRawDisk(Sectors);
    disk[24] = 9;
    disk[25] = 0;
    disk[26] = 2;
    disk[27] = 0;
    return disk;
}

qivtest::RunOptions Traced(qivtest::RunOptions options, const std::string& drive,
                           const std::string& log) {
    for (const auto& [name, value] : qivtest::TraceEnvironment(drive, log)) {
        options.Env[name] = value;
    }
    options.Preload.push_back(qivtest::TraceLibraryPath());
    return options;
}

// Every track a request of its own, in order: sectors 0 to 719 in requests of 9.
void ExpectWholeTracks(const std::vector<qivtest::TraceRequest>& requests,
                       const std::string& direction) {
    long next = 0;
    for (const qivtest::TraceRequest& r : requests) {
        if (r.Direction != direction) {
            continue;
        }
        EXPECT_EQ(r.First, next) << direction;
        EXPECT_EQ(r.Count, 9) << direction << " of sector " << r.First;
        next = r.First + r.Count;
    }
    EXPECT_EQ(next, Sectors) << direction;
}

TEST(ReplacingAnImage, DiskToFileReadsTracksAndMakesTheImageDurableBeforeAndAfterItsName) {
    TempDir dir;
    const std::string disk = DiskOfNineSectorTracks();
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    qivtest::WriteFile(dir.File("copy.QIV"), "an older image");
    auto options = Traced(DriveRun({"/A", "/DF", "/Y", dir.File("copy")}, dir.File("disk.raw")),
                          dir.File("disk.raw"), dir.File("trace"));
    options.Terminal = false;
    const auto result = qivtest::Run(options);
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_TRUE(
        Same(qivtest::ReadFile(dir.File("copy.QIV")), qivtest::ExpectedImage(disk, Sectors)));

    const std::vector<std::string> trace = qivtest::TraceLines(dir.File("trace"));
    std::vector<qivtest::TraceRequest> requests = qivtest::TraceRequests(trace);
    ASSERT_FALSE(requests.empty()) << qivtest::TraceText(trace);
    // The boot sector alone first, for the disk's count; then the copy, a track a request.
    EXPECT_EQ(requests.front().First, 0);
    EXPECT_EQ(requests.front().Count, 1);
    requests.erase(requests.begin());
    ExpectWholeTracks(requests, "read");

    const int synced = qivtest::TracePlace(trace, "fsync " + dir.File("copy.QIV.part"));
    const int renamed = qivtest::TracePlace(trace, "rename " + dir.File("copy.QIV.part") + " " +
                                                       dir.File("copy.QIV"));
    const int folder = qivtest::TracePlace(trace, "fsync " + dir.Path());
    EXPECT_GE(synced, 0) << "the new image is synced\n" << qivtest::TraceText(trace);
    EXPECT_LT(synced, renamed) << "before its rename\n" << qivtest::TraceText(trace);
    EXPECT_GT(folder, renamed) << "and its folder after it\n" << qivtest::TraceText(trace);
}

// A copy that fails keeps what it read in NAME.part, and keeps it durable: the file and the
// folder that names it synced, the name never renamed.
TEST(ReplacingAnImage, ThePartAFailedCopyKeepsIsDurable) {
    TempDir dir;
    // The boot sector counts 60 sectors on a disk of 40: the read of sector 40 never works.
    qivtest::WriteFile(dir.File("disk.raw"), qivtest::MakeRawDisk(40, 512, 60));
    auto options = Traced(DriveRun({"/A", "/DF", dir.File("cut")}, dir.File("disk.raw")),
                          dir.File("disk.raw"), dir.File("trace"));
    options.Terminal = false;
    const auto result = qivtest::Run(options);
    ASSERT_EQ(result.ExitStatus, 1) << Describe(result);
    ASSERT_EQ(qivtest::ReadFile(dir.File("cut.QIV.part")).size(), 41u * 516) << Describe(result);

    const std::vector<std::string> trace = qivtest::TraceLines(dir.File("trace"));
    EXPECT_GE(qivtest::TracePlace(trace, "fsync " + dir.File("cut.QIV.part")), 0)
        << qivtest::TraceText(trace);
    EXPECT_GE(qivtest::TracePlace(trace, "fsync " + dir.Path()), 0) << qivtest::TraceText(trace);
    for (const std::string& line : trace) {
        EXPECT_NE(line.rfind("rename ", 0), 0u) << line;
    }
}

TEST(ReplacingAnImage, FileToDiskWritesTracksAndSyncsTheDriveFile) {
    TempDir dir;
    const std::string disk = DiskOfNineSectorTracks();
    qivtest::WriteFile(dir.File("disk.QIV"), qivtest::ExpectedImage(disk, Sectors));
    qivtest::WriteFile(dir.File("target.raw"),
                       OtherDisk(Sectors).replace(0, 512, disk.substr(0, 512)));
    auto options = Traced(DriveRun({"/A", "/FD", dir.File("disk")}, dir.File("target.raw")),
                          dir.File("target.raw"), dir.File("trace"));
    const auto result = qivtest::Run(options);
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("target.raw")), disk));
    const std::vector<std::string> trace = qivtest::TraceLines(dir.File("trace"));
    ExpectWholeTracks(qivtest::TraceRequests(trace), "write");
    EXPECT_GE(qivtest::TracePlace(trace, "fdatasync " + dir.File("target.raw")), 0)
        << qivtest::TraceText(trace);
}

// A NAME.part is what a copy that did not finish kept: never emptied, never replaced, whoever
// made it and whatever it is linked to; the copy is refused before the disk is read. One another
// user made is no copy of this user's to finish: the message says whose it is, and names no
// command that would take it over.
TEST(ReplacingAnImage, AnExistingPartIsNeverEmptiedOrReplaced) {
    struct Case {
        const char* Name;
        bool HardLinkToImage;
        bool OtherOwner;
    };
    const Case cases[] = {
        {"KeptFromAFailedCopy", false, false},
        {"HardLinkedToTheImage", true, false},
        {"PlantedByAnotherUser", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string disk = DiskOfNineSectorTracks();
        qivtest::WriteFile(dir.File("disk.raw"), disk);
        const std::string image = dir.File("b.QIV");
        const std::string part = image + ".part";
        const std::string kept = "sectors 100 to 1999 of a dying disk";
        qivtest::WriteFile(image, "the old image");
        if (c.HardLinkToImage) {
            ASSERT_EQ(link(image.c_str(), part.c_str()), 0);
        } else {
            qivtest::WriteFile(part, kept);
        }
        if (c.OtherOwner) {
            if (geteuid() != 0) {
                GTEST_SKIP() << "giving a file to another user needs root";
            }
            ASSERT_EQ(chown(part.c_str(), 1234, 1234), 0);
        }
        auto options = Traced(DriveRun({"/A", "/DF", "/Y", image}, dir.File("disk.raw")),
                              dir.File("disk.raw"), dir.File("trace"));
        options.Terminal = false;
        const auto result = qivtest::Run(options);

        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        const std::string message =
            c.OtherOwner ? part + " belongs to user 1234; a file others may change is never "
                                  "taken over: remove it, or give the image another name.\n"
                         : part + " holds what an earlier copy read: \"qivtool rescue " +
                               dir.File("disk.raw") + " " + image +
                               "\" finishes it; removing it starts afresh.\n";
        EXPECT_NE(result.Console.find(message), std::string::npos) << result.Console;
        EXPECT_EQ(qivtest::ReadFile(image), "the old image");
        EXPECT_EQ(qivtest::ReadFile(part), c.HardLinkToImage ? "the old image" : kept);
        EXPECT_TRUE(qivtest::TraceRequests(qivtest::TraceLines(dir.File("trace"))).empty())
            << "the disk was read";
        if (c.OtherOwner) {
            struct stat info;
            ASSERT_EQ(stat(part.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 1234u);
        }
    }
}

// The new image stands in for the old one: its owner and group (where the process may set them),
// its mode without set-id bits, its ACL and its extended attributes.
TEST(ReplacingAnImage, TheReplacedImageKeepsOwnerModeAclAndAttributes) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "an image of another user's needs root";
    }
    struct Case {
        mode_t Before;
        mode_t After;
    };
    for (const Case c : {Case{0640, 0640}, Case{04755, 0755}, Case{02770, 0770}}) {
        SCOPED_TRACE(std::to_string(c.Before));
        TempDir dir;
        const std::string disk = qivtest::MakeRawDisk(40);
        qivtest::WriteFile(dir.File("disk.raw"), disk);
        const std::string image = dir.File("u.QIV");
        qivtest::WriteFile(image, "a user's image");
        ASSERT_EQ(chown(image.c_str(), 1234, 4321), 0);
        ASSERT_EQ(chmod(image.c_str(), c.Before), 0);
        ASSERT_EQ(setxattr(image.c_str(), "user.archive", "box 7", 5, 0), 0);
        // An ACL that gives user 2345 read access, in the kernel's own form.
        const uint32_t acl[] = {2,          1 | 6u << 16, 0xFFFFFFFF, 2 | 4u << 16,
                                2345,       4 | 4u << 16, 0xFFFFFFFF, 0x10 | 4u << 16,
                                0xFFFFFFFF, 0x20,         0xFFFFFFFF};
        ASSERT_EQ(setxattr(image.c_str(), "system.posix_acl_access", acl, sizeof acl, 0), 0)
            << strerror(errno);
        ASSERT_EQ(chmod(image.c_str(), c.Before), 0);
        auto options = DriveRun({"/A", "/DF", "/Y", image}, dir.File("disk.raw"));
        options.Terminal = false;
        const auto result = qivtest::Run(options);
        ASSERT_EQ(result.ExitStatus, 0) << Describe(result);

        EXPECT_TRUE(Same(qivtest::ReadFile(image), qivtest::ExpectedImage(disk, 40)));
        struct stat info;
        ASSERT_EQ(stat(image.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 4321u);
        EXPECT_EQ(info.st_mode & 07777, c.After);
        char value[16] = {};
        EXPECT_EQ(getxattr(image.c_str(), "user.archive", value, sizeof value), 5);
        EXPECT_STREQ(value, "box 7");
        uint32_t kept[16] = {};
        const ssize_t length =
            getxattr(image.c_str(), "system.posix_acl_access", kept, sizeof kept);
        ASSERT_GT(length, 0) << "the ACL is gone";
        bool user2345 = false;
        for (ssize_t i = 1; i + 1 < length / 4; i += 2) {
            user2345 = user2345 || ((kept[i] & 0xFFFF) == 2 && kept[i + 1] == 2345);
        }
        EXPECT_TRUE(user2345) << "the ACL entry of user 2345 is gone";
    }
}

// No open ever waits: a FIFO as the image name is refused at once, whether the image is to be
// written (an open for writing would wait for a reader) or read (one for reading, for a writer).
TEST(ReplacingAnImage, AFifoAsTheNameIsRefusedAtOnce) {
    for (const char* direction : {"/DF", "/FD"}) {
        SCOPED_TRACE(direction);
        TempDir dir;
        qivtest::WriteFile(dir.File("disk.raw"), qivtest::MakeRawDisk(40));
        ASSERT_EQ(mkfifo(dir.File("f.QIV").c_str(), 0644), 0);
        auto options = DriveRun({"/A", direction, dir.File("f")}, dir.File("disk.raw"));
        options.Terminal = false;
        options.Timeout = std::chrono::milliseconds(10000);
        const auto result = qivtest::Run(options);
        EXPECT_FALSE(result.TimedOut);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_NE(result.Console.find("The image file name is a pipe or a socket, not a file.\n"),
                  std::string::npos)
            << result.Console;
    }
}

// An image name that is a block device is written in place, exclusively: a second copy into it
// (or one into a device mounted or held by another program) is refused and writes nothing.
TEST(ReplacingAnImage, ABlockDeviceAsTheImageIsHeldExclusively) {
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(40);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    qivtest::WriteFile(dir.File("store.img"), std::string(64 * 1024, '\0'));
    std::optional<qivtest::LoopDevice> loop;
    std::string why;
    if (!AttachLoop(loop, dir.File("store.img"), false, &why)) {
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(symlink(loop->Path().c_str(), dir.File("dev.QIV").c_str()), 0);
    const int holder = open(loop->Path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(holder, 0) << strerror(errno);
    auto options = DriveRun({"/A", "/DF", "/Y", dir.File("dev")}, dir.File("disk.raw"));
    options.Terminal = false;
    const auto refused = qivtest::Run(options);
    close(holder);
    EXPECT_EQ(refused.ExitStatus, 1) << Describe(refused);
    EXPECT_NE(refused.Console.find("Another program is writing this image file now.\n"),
              std::string::npos)
        << refused.Console;
    loop.reset();
    EXPECT_EQ(qivtest::ReadFile(dir.File("store.img")), std::string(64 * 1024, '\0'));
}

} // namespace
