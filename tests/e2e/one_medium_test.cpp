// One disk, whichever path reaches it: the file, a loop device over the file, a second loop device
// over the same file. No copy reads a disk another program is writing, none writes a disk another
// program reads, and nothing is written onto a file system of the disk being read.
#include "conversion_helpers.h"
#include "faultlib/fault_environment.h"
#include "front_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace conversion;
using qivtest::TempDir;

constexpr int Sectors = 2880;

enum class Path { File, Loop, SecondLoop };

const char* NameOf(Path path) {
    switch (path) {
    case Path::File:
        return "the file";
    case Path::Loop:
        return "a loop device over it";
    case Path::SecondLoop:
        return "a second loop device over it";
    }
    return "?";
}

// A disk in a file and the loop devices a case reaches it through.
struct Disk {
    TempDir Dir;
    std::optional<qivtest::LoopDevice> Loop;
    std::optional<qivtest::LoopDevice> SecondLoop;

    std::string File() const { return Dir.File("disk"); }
    std::string PathOf(Path path) const {
        switch (path) {
        case Path::File:
            return File();
        case Path::Loop:
            return Loop->Path();
        case Path::SecondLoop:
            return SecondLoop->Path();
        }
        return "";
    }
    // The loop devices the paths need; false, with the reason, where none can be made.
    bool Attach(std::initializer_list<Path> paths, std::string* whyNot) {
        for (const Path path : paths) {
            if (path != Path::File && !Loop && !AttachLoop(Loop, File(), false, whyNot)) {
                return false;
            }
            if (path == Path::SecondLoop && !SecondLoop &&
                !AttachLoop(SecondLoop, File(), false, whyNot)) {
                return false;
            }
        }
        return true;
    }
};

std::string QivtoolBinary() {
    const std::string qiv = qivtest::QivBinary();
    return qiv.substr(0, qiv.rfind('/') + 1) + "qivtool";
}

qivtest::RunResult RunQivtool(const std::vector<std::string>& args) {
    qivtest::RunOptions options;
    options.Binary = QivtoolBinary();
    options.Args = args;
    options.Terminal = false;
    return qivtest::Run(options);
}

qivtest::RunResult RunQiv(const std::vector<std::string>& args, const std::string& drive) {
    auto options = DriveRun(args, drive);
    options.Terminal = false;
    options.Input = "y";
    return qivtest::Run(options);
}

bool Exists(const std::string& path) {
    return fronttest::Exists(path);
}

// `options` on a slow drive at `drive` whose track with sector 1000 is written down when it has
// been read: the copy is then surely under way, far from its end.
void ReadsLogged(qivtest::RunOptions& options, const std::string& drive, const std::string& log) {
    for (const auto& [name, value] :
         qivtest::FaultEnvironment(drive, {{qivtest::FaultOp::Read, 1000, 0}}, log)) {
        options.Env[name] = value;
    }
    options.Env[QIV_FAULT_DELAY_VARIABLE] = "5000";
    options.Preload.push_back(qivtest::FaultLibraryPath());
}

// While a /FD writes the disk through one path (held stopped in the middle, so that it cannot
// end first, on a slow drive that the screen shows under way), every copy from the disk through any
// path is refused at once and reads nothing; the /FD then ends as if nobody had asked.
TEST(OneMedium, ACopyFromADiskIsRefusedWhileAnotherProgramWritesIt) {
    struct Case {
        Path Writer;
        Path Reader;
    };
    const Case cases[] = {
        {Path::File, Path::File},
        {Path::Loop, Path::File},
        {Path::Loop, Path::Loop},
        {Path::Loop, Path::SecondLoop},
    };
    const std::string refused = "being written by another program (diskqiv /FD); try again when "
                                "it has ended";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("written through ") + NameOf(c.Writer) + ", read through " +
                     NameOf(c.Reader));
        Disk disk;
        const std::string source = qivtest::MakeRawDisk(Sectors);
        qivtest::WriteFile(disk.File(), OtherDisk(Sectors));
        qivtest::WriteFile(disk.Dir.File("img.QIV"), qivtest::ExpectedImage(source, Sectors));
        std::string whyNot;
        if (!disk.Attach({c.Writer, c.Reader}, &whyNot)) {
            GTEST_SKIP() << whyNot;
        }
        const std::string writer = disk.PathOf(c.Writer);
        const std::string reader = disk.PathOf(c.Reader);
        auto writing = DriveRun({"/A", "/FD", disk.Dir.File("img.QIV")}, writer);
        for (const auto& [name, value] : qivtest::SlowDriveEnvironment(writer, 5000)) {
            writing.Env[name] = value;
        }
        writing.Preload.push_back(qivtest::FaultLibraryPath());
        qivtest::Session session(writing);
        const qivtest::Screen screen = WaitUntilShown(session, 1000);
        ASSERT_GE(ShownNumber(screen), 1000) << qivtest::Describe(screen);
        session.SendSignal(SIGSTOP);
        ASSERT_TRUE(session.WaitUntilStopped()) << "the copy ended before it could be stopped";

        const auto copy = RunQiv({"/A", "/DF", disk.Dir.File("copy")}, reader);
        const auto rescue = RunQivtool({"rescue", reader, disk.Dir.File("rescued.QIV")});
        const auto pack = RunQivtool({"pack", reader, disk.Dir.File("packed.QIV")});
        const auto compare = RunQivtool({"compare", disk.Dir.File("img.QIV"), reader});
        const auto files = RunQivtool({"files", reader});
        const auto get = RunQivtool({"get", "--all", disk.Dir.File("out"), reader});
        session.SendSignal(SIGCONT);
        const auto written = session.Finish();

        EXPECT_EQ(copy.ExitStatus, 1) << copy.Console;
        EXPECT_NE(copy.Console.find("Another program is writing the disk in the drive now.\n"),
                  std::string::npos)
            << copy.Console;
        for (const auto* tool : {&rescue, &pack, &compare, &files, &get}) {
            EXPECT_EQ(tool->ExitStatus, 1) << tool->Console << tool->Stdout;
            EXPECT_EQ(tool->Console, "qivtool: " + reader + ": " + refused + "\n");
        }
        for (const char* made :
             {"copy.QIV", "copy.QIV.part", "rescued.QIV", "packed.QIV", "packed.QIV.part", "out"}) {
            EXPECT_FALSE(Exists(disk.Dir.File(made))) << made;
        }
        EXPECT_EQ(written.ExitStatus, 0) << Describe(written);
        EXPECT_TRUE(Same(qivtest::ReadFile(disk.File()), source));
    }
}

// While a copy reads the disk through one path (held stopped in the middle), a /FD through any
// path is refused before it writes anything; the copy then ends with the disk's own image.
TEST(OneMedium, AWriteIsRefusedWhileAnotherProgramReadsTheDisk) {
    struct Case {
        Path Reader;
        Path Writer;
    };
    const Case cases[] = {
        {Path::File, Path::File},
        {Path::Loop, Path::Loop},
        {Path::Loop, Path::SecondLoop},
        {Path::Loop, Path::File},
    };
    for (const Case& c : cases) {
        for (const bool rescue : {false, true}) {
            SCOPED_TRACE(std::string(rescue ? "a rescue" : "/DF") + " reads through " +
                         NameOf(c.Reader) + ", /FD writes through " + NameOf(c.Writer));
            Disk disk;
            const std::string source = qivtest::MakeRawDisk(Sectors);
            qivtest::WriteFile(disk.File(), source);
            qivtest::WriteFile(disk.Dir.File("other.QIV"),
                               qivtest::ExpectedImage(OtherDisk(Sectors), Sectors));
            std::string whyNot;
            if (!disk.Attach({c.Writer, c.Reader}, &whyNot)) {
                GTEST_SKIP() << whyNot;
            }
            const std::string reader = disk.PathOf(c.Reader);
            const std::string image = disk.Dir.File("copy.QIV");
            auto reading = DriveRun({"/A", "/DF", image}, reader);
            if (rescue) {
                reading.Binary = QivtoolBinary();
                reading.Args = {"rescue", reader, image};
            }
            reading.Terminal = false;
            ReadsLogged(reading, reader, disk.Dir.File("requests"));
            qivtest::Session session(reading);
            ASSERT_TRUE(WaitForLines(disk.Dir.File("requests"), "read 1000 pass", 1))
                << qivtest::Describe(session.CurrentScreen());
            session.SendSignal(SIGSTOP);
            ASSERT_TRUE(session.WaitUntilStopped()) << "the copy ended before it could be stopped";

            const auto restore =
                RunQiv({"/A", "/FD", disk.Dir.File("other.QIV")}, disk.PathOf(c.Writer));
            session.SendSignal(SIGCONT);
            const auto read = session.Finish();

            EXPECT_EQ(restore.ExitStatus, 1) << restore.Console;
            EXPECT_NE(
                restore.Console.find("Another program is reading the disk in the drive now.\n"),
                std::string::npos)
                << restore.Console;
            EXPECT_TRUE(Same(qivtest::ReadFile(disk.File()), source));
            EXPECT_EQ(read.ExitStatus, 0) << read.Console;
            EXPECT_TRUE(Same(qivtest::ReadFile(image), qivtest::ExpectedImage(source, Sectors)));
        }
    }
}

// A disk mounted through a loop device and read through another path to it, the file behind the
// loop device or a second loop device over that file: no copy writes its image or its mapfile
// into that file system, and no /FD writes the disk under it.
TEST(OneMedium, NothingIsWrittenOntoADiskMountedThroughAnotherPath) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a disk needs root";
    }
    if (!qivtest::CommandAvailable("mke2fs")) {
        GTEST_SKIP() << "mke2fs is not installed";
    }
    Disk disk;
    std::string whyNot;
    if (!MakeMountableFloppy(disk.File(), &whyNot)) {
        GTEST_SKIP() << whyNot;
    }
    if (!disk.Attach({Path::Loop, Path::SecondLoop}, &whyNot)) {
        GTEST_SKIP() << whyNot;
    }
    const std::string mounted = disk.Dir.File("mnt");
    ASSERT_EQ(mkdir(mounted.c_str(), 0755), 0);
    if (mount(disk.Loop->Path().c_str(), mounted.c_str(), "ext2", 0, nullptr) != 0) {
        GTEST_SKIP() << "cannot mount ext2 here: " << strerror(errno);
    }
    const std::string other = OtherDisk(MountableSectors);
    qivtest::WriteFile(disk.Dir.File("other.QIV"), qivtest::ExpectedImage(other, MountableSectors));
    const std::string onDisk = "is on the disk being ";
    for (const Path path : {Path::File, Path::SecondLoop}) {
        SCOPED_TRACE(std::string("read through ") + NameOf(path));
        const std::string drive = disk.PathOf(path);
        const auto copy = RunQiv({"/A", "/DF", mounted + "/backup"}, drive);
        const auto rescue = RunQivtool({"rescue", drive, mounted + "/rescued.QIV"});
        const auto mapped = RunQivtool(
            {"rescue", "--mapfile", mounted + "/map", drive, disk.Dir.File("rescued.QIV")});
        const auto pack = RunQivtool({"pack", drive, mounted + "/packed.QIV"});
        const auto batch = RunQivtool({"batch", "--count", "1", drive, mounted + "/box"});
        const auto restore = RunQiv({"/A", "/FD", disk.Dir.File("other.QIV")}, drive);
        const std::string listing = fronttest::Listing(mounted);
        const std::string written = qivtest::ReadFile(disk.File());

        EXPECT_EQ(copy.ExitStatus, 1) << copy.Console;
        EXPECT_NE(
            copy.Console.find("The image file would be written onto the disk in the drive.\n"),
            std::string::npos)
            << copy.Console;
        EXPECT_EQ(rescue.ExitStatus, 1) << rescue.Console;
        EXPECT_EQ(rescue.Console, "qivtool: " + mounted + "/rescued.QIV: " + onDisk +
                                      "rescued; the image must be written elsewhere\n");
        EXPECT_EQ(mapped.ExitStatus, 1) << mapped.Console;
        EXPECT_EQ(mapped.Console, "qivtool: " + mounted + "/map: " + onDisk +
                                      "rescued; the mapfile must be written elsewhere\n");
        EXPECT_FALSE(Exists(disk.Dir.File("rescued.QIV")));
        EXPECT_EQ(pack.ExitStatus, 1) << pack.Console;
        EXPECT_EQ(pack.Console, "qivtool: " + mounted + "/packed.QIV: " + onDisk +
                                    "packed; the image must be written elsewhere\n");
        EXPECT_EQ(batch.ExitStatus, 1) << batch.Console;
        EXPECT_EQ(batch.Console, "qivtool: " + mounted + "/box: " + onDisk +
                                     "imaged; the bag must be kept elsewhere\n");
        EXPECT_EQ(listing, "lost+found ");
        // Refused as a mounted device is: every attempt, no sector of the image on the disk.
        EXPECT_EQ(restore.ExitStatus, 1) << restore.Console;
        EXPECT_NE(restore.Console.find("There was a problem writing to the disk."),
                  std::string::npos)
            << restore.Console;
        int landed = 0;
        for (int k = 0; k < MountableSectors; ++k) {
            landed += Sector(written, k) == Sector(other, k);
        }
        EXPECT_EQ(landed, 0) << "sectors of the image written onto the mounted disk";
    }
    umount2(mounted.c_str(), MNT_DETACH);
}

} // namespace
