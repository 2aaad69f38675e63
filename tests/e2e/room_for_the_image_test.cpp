// A copy into a folder whose file system has less room than the image takes is refused before the
// disk is read past its boot sector, with both sizes; one that runs out of room part way (another
// program filled the file system) keeps what it read and says to free room before the rescue
// that finishes it, which then does.
#include "e2e/conversion_helpers.h"
#include "e2e/front_support.h"
#include "faultlib/fault_control.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace conversion;
using qivtest::FaultOp;
using qivtest::TempDir;

constexpr int Sectors = 2880;
constexpr int64_t ImageBytes = (Sectors + 1) * 516; // 1486596
constexpr int64_t Page = 4096;

// A tmpfs of `bytes` mounted at `path` for the life of the value.
class SmallFileSystem {
  public:
    SmallFileSystem(const std::string& path, int64_t bytes) : path_(path) {
        mkdir(path.c_str(), 0755);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        why_ = mounted_ ? "" : std::string("cannot mount a tmpfs here: ") + strerror(errno);
    }
    ~SmallFileSystem() {
        if (mounted_) {
            umount2(path_.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& WhyNot() const { return why_; }
    // The bytes free there for this process.
    int64_t Free() const {
        struct statvfs info = {};
        statvfs(path_.c_str(), &info);
        const uint64_t blocks = geteuid() == 0 ? info.f_bfree : info.f_bavail;
        return static_cast<int64_t>(blocks * info.f_frsize);
    }
    // Fills what is free with a file of its own.
    void Fill() const {
        const int fd = open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        static const char Zeros[65536] = {};
        for (size_t chunk = sizeof Zeros; fd >= 0 && chunk > 0;) {
            if (write(fd, Zeros, chunk) < 0) {
                chunk /= 2;
            }
        }
        close(fd);
    }

  private:
    std::string path_;
    bool mounted_ = false;
    std::string why_;
};

// The rows from `first` on up to the cursor's, joined: a line the screen wrapped, whole.
std::string RowsFrom(const qivtest::Screen& screen, int first) {
    std::string joined;
    for (int row = first; row < screen.CursorRow; ++row) {
        joined += screen.Row(row);
    }
    return joined;
}

// Room a page short of the image, and exactly the image's pages: the first is refused with both
// sizes before a sector beyond the boot sector is read, the second copied.
TEST(RoomForTheImage, ACopyThatCannotFitIsNeverBegun) {
    const int64_t pages = (ImageBytes + Page - 1) / Page;
    for (const int64_t room : {(pages - 1) * Page, pages * Page}) {
        SCOPED_TRACE("room " + std::to_string(room));
        TempDir dir;
        const std::string disk = qivtest::MakeRawDisk(Sectors);
        qivtest::WriteFile(dir.File("disk.raw"), disk);
        SmallFileSystem small(dir.File("small"), room);
        if (!small.Mounted()) {
            GTEST_SKIP() << small.WhyNot();
        }
        const int64_t free = small.Free();
        auto options = DriveRun({"/A", "/DF", dir.File("small/IMG")}, dir.File("disk.raw"));
        for (const auto& [name, value] :
             qivtest::TraceEnvironment(dir.File("disk.raw"), dir.File("trace.log"))) {
            options.Env[name] = value;
        }
        options.Preload.push_back(qivtest::TraceLibraryPath());

        const auto result = qivtest::Run(options);

        const auto requests = qivtest::TraceRequests(qivtest::TraceLines(dir.File("trace.log")));
        if (free >= ImageBytes) {
            EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
            EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("small/IMG.QIV")),
                             qivtest::ExpectedImage(disk, Sectors)));
            continue;
        }
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_EQ(RowsFrom(result.Screen, 4), "No room for " + dir.File("small/IMG.QIV") +
                                                  ": it takes 1486596 bytes, and " +
                                                  std::to_string(free) + " are free there.")
            << Describe(result);
        EXPECT_EQ(FindRow(result.Screen, "Total sectors"), 0) << Describe(result);
        EXPECT_EQ(fronttest::Listing(dir.File("small")), "") << "something was written";
        ASSERT_EQ(requests.size(), 1u) << "the disk was read further than its boot sector";
        EXPECT_EQ(requests[0].First, 0);
        EXPECT_EQ(requests[0].Count, 1);
    }
}

// The file system fills up under the copy, while a sector is being retried: the batch after it
// finds no room. The last line says to free room before the rescue, and the rescue as printed
// then finishes the image.
TEST(RoomForTheImage, RunningOutOfRoomSaysToFreeRoomBeforeTheRescue) {
    constexpr int Slow = 150;
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(Sectors);
    const std::string drive = dir.File("disk.raw");
    qivtest::WriteFile(drive, disk);
    SmallFileSystem small(dir.File("small"), 2 * 1024 * 1024);
    if (!small.Mounted()) {
        GTEST_SKIP() << small.WhyNot();
    }
    const std::string image = dir.File("small/IMG.QIV");
    auto options = DriveRun({"/A", "/DF", dir.File("small/IMG")}, drive);
    // Its second and third attempts fail after three seconds each: room enough to fill the file
    // system once the retry is on the screen.
    ArmFaults(options, drive, {{FaultOp::Read, Slow, 2, 3000}}, dir.File("faults.log"));
    qivtest::Session session(options);
    ASSERT_TRUE(session.WaitForText(" ERROR", std::chrono::milliseconds(20000)))
        << qivtest::Describe(session.CurrentScreen());
    small.Fill();
    const auto result = session.Finish();

    EXPECT_EQ(result.ExitStatus, 101) << Describe(result);
    EXPECT_EQ(result.Stdout.rfind("Runtime error 101 at ", 0), 0u) << result.Stdout;
    // The report on standard output, then the reason under the progress line, then the kept
    // line, the last.
    const int reason = FindRow(result.Screen, image + ": No space left on device");
    ASSERT_NE(reason, 0) << Describe(result);
    EXPECT_EQ(RowsFrom(result.Screen, reason + 1),
              "What was read so far is kept in " + image +
                  ".part; its file system is full: once room is freed there, \"qivtool rescue " +
                  drive + " " + image + "\" finishes it.")
        << Describe(result);

    ASSERT_EQ(unlink(dir.File("small/filler").c_str()), 0);
    qivtest::RunOptions rescue;
    rescue.Binary = qivtest::QivBinary().substr(0, qivtest::QivBinary().rfind('/') + 1) + "qivtool";
    rescue.Args = {"rescue", drive, image};
    rescue.Terminal = false;
    const auto rescued = qivtest::Run(rescue);
    EXPECT_EQ(rescued.ExitStatus, 0) << rescued.Console;
    EXPECT_TRUE(Same(qivtest::ReadFile(image), qivtest::ExpectedImage(disk, Sectors)));
}

} // namespace
