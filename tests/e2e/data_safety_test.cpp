// Nothing a user has is lost, and no failure ends with status 0: each fault made for real, through
// the binary, as a user would meet it on Linux.
#include "e2e/conversion_helpers.h"
#include "e2e/front_support.h"
#include "fixtures/immutable_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace conversion;
using qivtest::FaultOp;
using qivtest::TempDir;

bool Exists(const std::string& path) {
    return fronttest::Exists(path);
}

mode_t ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A shell in the test's place, for what only a shell sets up: closed descriptors, job control.
qivtest::RunOptions ShellRun(const std::string& script, const std::string& drive) {
    qivtest::RunOptions options;
    options.Binary = "/bin/sh";
    options.Args = {"-c", script};
    options.Env["QIV_DRIVE_A"] = drive;
    options.Env["QIV"] = qivtest::QivBinary();
    return options;
}

// A script that makes its filesystem in the test's folder ($DIR), without a terminal: mounts take
// their time.
qivtest::RunResult RunInAFolder(const std::string& script, const TempDir& dir,
                                const std::string& drive) {
    auto options = ShellRun(script, drive);
    options.Env["DIR"] = dir.Path();
    options.Terminal = false;
    options.Timeout = std::chrono::milliseconds(60000);
    return qivtest::Run(options);
}

// Closed standard descriptors are opened onto /dev/null first: the drive and the image never take
// their numbers, so no console text or report lands in them.
TEST(DataSafety, ClosedStandardDescriptorsNeverBecomeTheDriveOrTheImage) {
    struct Case {
        const char* Name;
        const char* Script;
    };
    const Case cases[] = {
        {"restore, all three closed", "exec \"$QIV\" /A /FD \"$IMAGE\" <&- >&- 2>&-"},
        {"restore, output and errors closed",
         "exec \"$QIV\" /A /FD \"$IMAGE\" </dev/null >&- 2>&-"},
        {"copy, all three closed", "exec \"$QIV\" /A /DF \"$COPY\" <&- >&- 2>&-"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string source = qivtest::MakeRawDisk(300);
        const std::string target = OtherDisk(300);
        qivtest::WriteFile(dir.File("image.QIV"), qivtest::ExpectedImage(source, 300));
        qivtest::WriteFile(dir.File("drive.raw"),
                           std::string(c.Name).rfind("copy", 0) == 0 ? source : target);
        auto options = ShellRun(c.Script, dir.File("drive.raw"));
        options.Env["IMAGE"] = dir.File("image.QIV");
        options.Env["COPY"] = dir.File("copy.QIV");
        options.Terminal = false;

        const auto result = qivtest::Run(options);

        EXPECT_EQ(result.ExitStatus, 0) << c.Name;
        EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("drive.raw")), source)) << c.Name;
        EXPECT_TRUE(
            Same(qivtest::ReadFile(dir.File("image.QIV")), qivtest::ExpectedImage(source, 300)))
            << c.Name;
        if (std::string(c.Name).rfind("copy", 0) == 0) {
            EXPECT_TRUE(
                Same(qivtest::ReadFile(dir.File("copy.QIV")), qivtest::ExpectedImage(source, 300)))
                << c.Name;
        }
    }
}

// The image and the drive are one medium through some name: copying it into itself, or onto
// itself, would destroy it. Refused before anything is opened for writing.
TEST(DataSafety, TheImageIsNeverTheDrive) {
    struct Case {
        const char* Name;
        const char* Direction;
        const char* ImageArg;  // relative to the folder
        const char* DriveName; // the file the drive variable names
        bool LoopDrive;        // the drive is a loop device over the image file
    };
    const Case cases[] = {
        {"same name", "/DF", "x.img", "x.img", false},
        {"hard link", "/DF", "link.img", "x.img", false},
        {"symbolic link", "/FD", "sym.img", "x.img", false},
        {"the image's work file", "/DF", "x", "x.QIV.part", false},
        {"loop device over the image", "/FD", "x.img", "x.img", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string disk = qivtest::MakeRawDisk(50);
        const std::string content =
            std::string(c.DriveName) == "x.img" ? disk : qivtest::ExpectedImage(disk, 50);
        qivtest::WriteFile(dir.File(c.DriveName), content);
        ASSERT_EQ(link(dir.File(c.DriveName).c_str(), dir.File("link.img").c_str()), 0);
        ASSERT_EQ(symlink(dir.File(c.DriveName).c_str(), dir.File("sym.img").c_str()), 0);
        std::optional<qivtest::LoopDevice> loop;
        std::string drive = dir.File(c.DriveName);
        if (c.LoopDrive) {
            std::string whyNot;
            if (!AttachLoop(loop, drive, false, &whyNot)) {
                GTEST_SKIP() << whyNot;
            }
            drive = loop->Path();
        }
        auto options = DriveRun({"/A", c.Direction, c.ImageArg}, drive);
        options.WorkDir = dir.Path();
        qivtest::Session session(options);
        if (std::string(c.Direction) == "/DF" && std::string(c.ImageArg) != "x") {
            // Some names exist already; the question must never come before the refusal.
            EXPECT_FALSE(session.WaitForText("Overwrite?", std::chrono::milliseconds(300)))
                << c.Name;
        }
        const auto result = session.Finish();

        EXPECT_EQ(result.ExitStatus, 1) << c.Name << "\n" << Describe(result);
        EXPECT_NE(FindRow(result.Screen, "The image file is the disk in the drive itself."), 0)
            << c.Name << "\n"
            << Describe(result);
        loop.reset();
        EXPECT_TRUE(Same(qivtest::ReadFile(dir.File(c.DriveName)), content)) << c.Name;
    }
}

// Re-imaging a failing floppy over a good image: the good image stays as it was, and what the
// failing disk gave is kept beside it.
TEST(DataSafety, APreviousImageSurvivesAFailedCopy) {
    constexpr int Bad = 150;
    TempDir dir;
    const std::string good = qivtest::ExpectedImage(qivtest::MakeRawDisk(720, 512, -1, 7), 720);
    qivtest::WriteFile(dir.File("disk.QIV"), good);
    ASSERT_EQ(chmod(dir.File("disk.QIV").c_str(), 0640), 0);
    const std::string failing = qivtest::MakeRawDisk(720);
    qivtest::WriteFile(dir.File("floppy.raw"), failing);
    auto options = DriveRun({"/A", "/DF", dir.File("disk")}, dir.File("floppy.raw"));
    ArmFaults(options, dir.File("floppy.raw"), {{FaultOp::Read, Bad, -1}}, dir.File("faults.log"));

    qivtest::Session session(options);
    ASSERT_TRUE(session.WaitForText("Overwrite? (Y/N):") && session.WaitForKeyRead());
    session.SendKeys("y");
    const auto result = session.Finish();

    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("disk.QIV")), good));
    EXPECT_EQ(ModeOf(dir.File("disk.QIV")), 0640u);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("disk.QIV.part")),
                     qivtest::ExpectedImage(failing, 720).substr(0, (Bad + 1) * RecordBytes)));
}

// A replaced image keeps its permission bits, a symbolic link to it stays a link, and nothing is
// left beside it.
TEST(DataSafety, AReplacedImageKeepsItsModeAndItsLink) {
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(120);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    qivtest::WriteFile(dir.File("real.QIV"), "an older image");
    ASSERT_EQ(chmod(dir.File("real.QIV").c_str(), 0604), 0);
    ASSERT_EQ(symlink("real.QIV", dir.File("link.QIV").c_str()), 0);

    auto options = DriveRun({"/A", "/DF", "link"}, dir.File("disk.raw"));
    options.WorkDir = dir.Path();
    qivtest::Session session(options);
    ASSERT_TRUE(session.WaitForText("Overwrite? (Y/N):") && session.WaitForKeyRead());
    session.SendKeys("Y");
    const auto result = session.Finish();

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.QIV")));
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("real.QIV")), qivtest::ExpectedImage(disk, 120)));
    EXPECT_EQ(ModeOf(dir.File("real.QIV")), 0604u);
    EXPECT_EQ(fronttest::Listing(dir.Path()).find(".part"), std::string::npos)
        << fronttest::Listing(dir.Path());
}

// A symbolic link to an image not made yet stays a link: the new image is made where it leads.
// A symbolic link to nothing as the name: whoever made it chose where the image would go, so the
// image is not made there (as cp refuses to write through a dangling link).
TEST(DataSafety, ALinkToNothingIsRefusedAndNothingIsMade) {
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(25);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    std::filesystem::create_directory(dir.File("store"));
    ASSERT_EQ(symlink("store/kept.QIV", dir.File("link.QIV").c_str()), 0);

    const auto result =
        qivtest::Run(DriveRun({"/A", "/DF", dir.File("link")}, dir.File("disk.raw")));

    ASSERT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(result.Screen.Row(4), "The image file name is a symbolic link that leads nowhere.")
        << Describe(result);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.QIV")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("store/kept.QIV")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("store/kept.QIV.part")));
}

// While one copy writes an image, a second one into the same name fails at once and changes
// nothing; the first then ends whole.
TEST(DataSafety, TwoCopiesIntoOneImageNeverMix) {
    constexpr int Sectors = 20000;
    TempDir dir;
    const std::string first = qivtest::MakeRawDisk(Sectors, 512, -1, 1);
    const std::string second = qivtest::MakeRawDisk(Sectors, 512, -1, 2);
    qivtest::WriteFile(dir.File("first.raw"), first);
    qivtest::WriteFile(dir.File("second.raw"), second);

    auto firstOptions = DriveRun({"/A", "/DF", dir.File("one")}, dir.File("first.raw"));
    OnASlowDrive(firstOptions, dir.File("first.raw"));
    qivtest::Session running(firstOptions);
    const qivtest::Screen screen = WaitUntilShown(running, 300);
    ASSERT_GE(ShownNumber(screen), 300) << qivtest::Describe(screen);
    // Ctrl-S holds its output, and so the copy, half way.
    running.SendKeys("\x13");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto options = DriveRun({"/A", "/DF", dir.File("one")}, dir.File("second.raw"));
    options.Terminal = false;
    const auto refused = qivtest::Run(options);
    running.SendKeys("\x11");
    const auto finished = running.Finish();

    EXPECT_EQ(refused.ExitStatus, 1) << refused.Console;
    EXPECT_NE(refused.Console.find("Another program is writing this image file now.\n"),
              std::string::npos)
        << refused.Console;
    ASSERT_EQ(finished.ExitStatus, 0) << Describe(finished);
    EXPECT_TRUE(
        Same(qivtest::ReadFile(dir.File("one.QIV")), qivtest::ExpectedImage(first, Sectors)));
    EXPECT_FALSE(Exists(dir.File("one.QIV.part")));
}

// An image that another program fills in place (a rescue holds its lock) is not replaced under it.
TEST(DataSafety, AnImageLockedByAnotherProgramIsNotReplaced) {
    TempDir dir;
    qivtest::WriteFile(dir.File("disk.raw"), qivtest::MakeRawDisk(40));
    const std::string rescued = "a rescue is filling this in";
    qivtest::WriteFile(dir.File("x.QIV"), rescued);
    const int held = open(dir.File("x.QIV").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    auto options = DriveRun({"/A", "/DF", "/Y", dir.File("x")}, dir.File("disk.raw"));
    options.Terminal = false;

    const auto result = qivtest::Run(options);
    close(held);

    EXPECT_EQ(result.ExitStatus, 1) << result.Console;
    EXPECT_NE(result.Console.find("Another program is writing this image file now.\n"),
              std::string::npos)
        << result.Console;
    EXPECT_EQ(qivtest::ReadFile(dir.File("x.QIV")), rescued);
    EXPECT_FALSE(Exists(dir.File("x.QIV.part")));
}

// A drive file that another program holds a lock on, or that backs a loop device, is never
// written: a whole-file lock (the claim another copy holds) refuses the copy before it starts,
// a record lock or a loop device fails every write attempt, and the copy ends with the write
// message.
TEST(DataSafety, ADriveFileInUseIsNeverWritten) {
    enum class Use { Flock, RecordLock, LoopDevice };
    for (const Use use : {Use::Flock, Use::RecordLock, Use::LoopDevice}) {
        const std::string message = use == Use::Flock
                                        ? "Another program is writing the disk in the drive now."
                                        : "There was a problem writing to the disk.";
        TempDir dir;
        const std::string source = qivtest::MakeRawDisk(40);
        const std::string target = OtherDisk(40);
        qivtest::WriteFile(dir.File("image.QIV"), qivtest::ExpectedImage(source, 40));
        qivtest::WriteFile(dir.File("drive.raw"), target);
        const int held = open(dir.File("drive.raw").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        std::optional<qivtest::LoopDevice> loop;
        if (use == Use::Flock) {
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        } else if (use == Use::RecordLock) {
            struct flock whole = {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(held, F_OFD_SETLK, &whole), 0);
        } else {
            std::string whyNot;
            if (!AttachLoop(loop, dir.File("drive.raw"), false, &whyNot)) {
                close(held);
                GTEST_SKIP() << whyNot;
            }
        }

        const auto result =
            qivtest::Run(DriveRun({"/A", "/FD", dir.File("image.QIV")}, dir.File("drive.raw")));
        close(held);
        loop.reset();

        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        if (use == Use::Flock) {
            EXPECT_NE(result.Screen.Text().find(message), std::string::npos) << Describe(result);
        } else {
            const int row = FindRow(result.Screen, "Percent Finished:");
            EXPECT_EQ(result.Screen.Row(row), "Percent Finished:            ERROR  19"
                                              "There was a problem writing to the disk.")
                << Describe(result);
            EXPECT_EQ(result.Screen.Row(row + 1),
                      dir.File("drive.raw") + ": Device or resource busy")
                << Describe(result);
        }
        EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("drive.raw")), target));
    }
}

// The drive written is the file its name was examined as: a file or a link put in the drive's
// place just for the open that writes it (and taken away again at once, so that every look at the
// name finds the drive) is never written; the copy goes on onto the drive itself.
TEST(DataSafety, AFilePlantedInTheDrivesPlaceForItsOpenIsNeverWritten) {
    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "a symbolic link" : "a file");
        TempDir dir;
        const std::string source = qivtest::MakeRawDisk(300);
        const std::string target = OtherDisk(300);
        const std::string other = qivtest::MakeRawDisk(300, 512, -1, 0x77);
        qivtest::WriteFile(dir.File("image.QIV"), qivtest::ExpectedImage(source, 300));
        qivtest::WriteFile(dir.File("drive.raw"), target);
        qivtest::WriteFile(dir.File("other.raw"), other);
        if (asLink) {
            ASSERT_EQ(symlink(dir.File("other.raw").c_str(), dir.File("planted").c_str()), 0);
        } else {
            ASSERT_EQ(link(dir.File("other.raw").c_str(), dir.File("planted").c_str()), 0);
        }
        auto options = DriveRun({"/A", "/FD", dir.File("image.QIV")}, dir.File("drive.raw"));
        for (const auto& [name, value] :
             qivtest::SwapEnvironment(dir.File("drive.raw"), dir.File("planted"), dir.File("aside"),
                                      dir.File("plant.log"))) {
            options.Env[name] = value;
        }
        options.Preload.push_back(qivtest::SwapLibraryPath());

        const auto result = qivtest::Run(options);

        ASSERT_EQ(qivtest::ReadFile(dir.File("plant.log")), "planted\n")
            << "the open for writing never came";
        EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("other.raw")), other));
        EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
        EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("drive.raw")), source));
    }
}

// A sparse drive file on a filesystem that fills up under the copy: the sectors that found no
// room are a failed write, never a copy that ends with status 0.
TEST(DataSafety, ADriveFileOnAFullFilesystemIsAFailedCopy) {
    TempDir dir;
    const std::string source = qivtest::MakeRawDisk(2880);
    qivtest::WriteFile(dir.File("image.QIV"), qivtest::ExpectedImage(source, 2880));
    qivtest::WriteFile(dir.File("boot.raw"), source.substr(0, 512));
    // Exit 77: no small filesystem could be made and mounted here.
    const std::string script =
        "cd \"$DIR\" && truncate -s 8M fs.img && mkfs.ext4 -q -F fs.img >/dev/null 2>&1 && "
        "mkdir mnt && mount -o loop fs.img mnt 2>/dev/null || exit 77; "
        "truncate -s 1474560 mnt/drive.raw; dd if=boot.raw of=mnt/drive.raw conv=notrunc "
        "status=none; free=$(df -k --output=avail mnt | tail -1); "
        "dd if=/dev/zero of=mnt/filler bs=1k count=$((free - 200)) status=none 2>/dev/null; sync; "
        "QIV_DRIVE_A=mnt/drive.raw \"$QIV\" /A /FD image.QIV </dev/null; s=$?; "
        "umount mnt; exit $s";
    const auto result = RunInAFolder(script, dir, "");
    if (result.ExitStatus == 77) {
        GTEST_SKIP() << "no loop-mounted filesystem here: " << result.Console;
    }
    EXPECT_EQ(result.ExitStatus, 1) << result.Console;
    // The write or the sync that found no room is named with the system's reason.
    EXPECT_NE(result.Console.find("There was a problem writing to the disk.\n"
                                  "mnt/drive.raw: No space left on device\n"),
              std::string::npos)
        << result.Console;
}

// The image's folder on a filesystem whose loop device sits on a full tmpfs: the writes land in the
// page cache, and the sync finds no room behind them, as a failing disk would. A NAME.part whose
// sync failed may hold anything on the medium: it is kept without a header count, so that the
// rescue reads every sector again, and the copy is no success.
TEST(DataSafety, ANamePartWhoseSyncFailedNeverCountsItsRecords) {
    TempDir dir;
    qivtest::WriteFile(dir.File("drive.raw"), qivtest::MakeRawDisk(360));
    // Exit 77: no such filesystem could be made and mounted here. The NAME.part is read back as
    // the program left it, before the filesystem goes.
    const std::string script =
        "cd \"$DIR\" && mkdir t m && mount -t tmpfs -o size=16M tmpfs t || exit 77; "
        "if ! { truncate -s 64M t/fs.img && "
        "mkfs.ext4 -q -F -O ^has_journal -E nodiscard,lazy_itable_init=1 t/fs.img && "
        "mount -o loop t/fs.img m; }; then umount t; exit 77; fi; "
        "dd if=/dev/zero of=t/filler bs=64k status=none 2>/dev/null; "
        "\"$QIV\" /A /DF m/copy </dev/null; s=$?; cp m/copy.QIV.part kept.part; "
        "umount m; umount t; exit $s";
    const auto result = RunInAFolder(script, dir, dir.File("drive.raw"));
    if (result.ExitStatus == 77) {
        GTEST_SKIP() << "no loop-mounted filesystem here: " << result.Console;
    }
    EXPECT_NE(result.ExitStatus, 0) << result.Console;
    EXPECT_NE(result.Console.find("What was read so far is kept in m/copy.QIV.part"),
              std::string::npos)
        << result.Console;
    const std::string kept = qivtest::ReadFile(dir.File("kept.part"));
    ASSERT_GE(kept.size(), 4u);
    EXPECT_EQ(kept.substr(0, 4), std::string(4, '\0')) << "no header count";
}

// Restoring needs only read access: an image nobody may write, root included, is restored.
TEST(DataSafety, AnImageNobodyMayWriteIsRestored) {
    TempDir dir("/var/tmp");
    const std::string source = qivtest::MakeRawDisk(60);
    qivtest::WriteFile(dir.File("drive.raw"), OtherDisk(60));
    std::string why;
    auto locked = qivtest::ImmutableFile::Make(dir.File("kept.QIV"),
                                               qivtest::ExpectedImage(source, 60), &why);
    if (!locked) {
        GTEST_SKIP() << why;
    }

    const auto result =
        qivtest::Run(DriveRun({"/A", "/FD", dir.File("kept.QIV")}, dir.File("drive.raw")));

    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("drive.raw")), source));
}

// When the system names why a drive cannot be read, one more line says so, and the status is 1.
TEST(DataSafety, ADriveThatCannotBeReadIsNamedWithItsReason) {
    TempDir dir;
    std::filesystem::create_directory(dir.File("folder"));
    const struct {
        std::string Drive;
        const char* Reason;
    } cases[] = {
        {dir.File("no-such-floppy"), "No such file or directory"},
        {dir.File("folder"), "Is a directory"},
        {"/dev/null", "Block device required"},
    };
    for (const auto& c : cases) {
        const auto result = qivtest::Run(DriveRun({"/A", "/DF", dir.File("img")}, c.Drive));
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        const int first = FindRow(result.Screen, "Error: There was no disk in the drive");
        ASSERT_NE(first, 0) << Describe(result);
        EXPECT_EQ(result.Screen.Row(first + 2), c.Drive + ": " + c.Reason) << Describe(result);
        EXPECT_FALSE(Exists(dir.File("img.QIV.part")));
    }
}

// Started in the background of a terminal that stops background output, diskqiv runs to its end.
TEST(DataSafety, ABackgroundCopyRunsToItsEnd) {
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(500);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    auto options = ShellRun("stty tostop; set -m; \"$QIV\" /A /DF \"$COPY\" & wait $!; "
                            "echo \"status $?\"",
                            dir.File("disk.raw"));
    options.Env["COPY"] = dir.File("bg");
    options.Timeout = std::chrono::milliseconds(20000);

    const auto result = qivtest::Run(options);

    EXPECT_FALSE(result.TimedOut) << Describe(result);
    EXPECT_EQ(result.Stdout, "status 0\n") << Describe(result);
    EXPECT_TRUE(Same(qivtest::ReadFile(dir.File("bg.QIV")), qivtest::ExpectedImage(disk, 500)));
}

// Ctrl-Z during a copy, under a shell with job control: while diskqiv is stopped the terminal has
// its own modes back (the shell's stty sees them); `fg` gives diskqiv the terminal again and the
// copy goes on to its end.
TEST(DataSafety, CtrlZGivesTheTerminalBackAndFgContinues) {
    constexpr int Sectors = 20000;
    TempDir dir;
    const std::string disk = qivtest::MakeRawDisk(Sectors);
    qivtest::WriteFile(dir.File("disk.raw"), disk);
    auto options = ShellRun("set -m; stty -g >\"$DIR/before\"; \"$QIV\" /A /DF \"$DIR/copy\"; "
                            "stty -g >\"$DIR/stopped\"; fg >/dev/null; echo \"status $?\"",
                            dir.File("disk.raw"));
    options.Env["DIR"] = dir.Path();
    OnASlowDrive(options, dir.File("disk.raw"));
    qivtest::Session session(options);
    const qivtest::Screen screen = WaitUntilShown(session, 300);
    ASSERT_GE(ShownNumber(screen), 300) << qivtest::Describe(screen);
    // Ctrl-S holds the copy half way; Ctrl-Z then stops it, as the terminal's own key.
    session.SendKeys("\x13");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session.SendKeys("\x1a");
    for (int look = 0; look < 500 && !Exists(dir.File("stopped")); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    session.SendKeys("\x11");
    const auto result = session.Finish();

    EXPECT_EQ(result.Stdout, "status 0\n") << Describe(result);
    ASSERT_TRUE(Exists(dir.File("stopped"))) << Describe(result);
    EXPECT_EQ(qivtest::ReadFile(dir.File("stopped")), qivtest::ReadFile(dir.File("before")))
        << "the terminal's own modes were not back while diskqiv was stopped";
    EXPECT_TRUE(
        Same(qivtest::ReadFile(dir.File("copy.QIV")), qivtest::ExpectedImage(disk, Sectors)));
}

// A continue that lands just as a way out gives the terminal its modes back (a `fg`, a `kill
// -CONT` at that moment) never takes them again: the terminal is left as it was found.
TEST(DataSafety, AContinueAtTheWayOutLeavesTheTerminalsModes) {
    TempDir dir;
    qivtest::WriteFile(dir.File("disk.raw"), qivtest::MakeRawDisk(40));
    qivtest::WriteFile(dir.File("old.QIV"), "old");
    const struct {
        const char* Label;
        std::vector<std::string> Args;
        std::string Key;
        int ExitStatus;
    } cases[] = {
        {"a finished copy", {"/A", "/DF", dir.File("new")}, "", 0},
        {"the overwrite question declined", {"/A", "/DF", dir.File("old")}, "n", 1},
    };
    for (const auto& c : cases) {
        auto options = DriveRun(c.Args, dir.File("disk.raw"));
        options.Preload = {QIV_CONTINUE_LIBRARY};
        qivtest::Session session(options);
        if (!c.Key.empty()) {
            ASSERT_TRUE(session.WaitForKeyRead()) << c.Label;
            session.SendKeys(c.Key);
        }
        const auto result = session.Finish();
        EXPECT_EQ(result.ExitStatus, c.ExitStatus) << c.Label << "\n" << Describe(result);
        EXPECT_TRUE(fronttest::SameModes(result.ModesBefore, result.ModesAfter))
            << c.Label << ": the terminal was left with diskqiv's modes";
    }
}

// A copy in the background never changes the modes of the terminal it shares with the jobs in
// the foreground: the shell's `stty` sees them as they were while the copy runs.
TEST(DataSafety, ABackgroundCopyLeavesTheTerminalsModesAlone) {
    constexpr int Sectors = 20000;
    TempDir dir;
    qivtest::WriteFile(dir.File("disk.raw"), qivtest::MakeRawDisk(Sectors));
    auto options =
        ShellRun("stty tostop; set -m; stty -g >\"$DIR/before\"; \"$QIV\" /A /DF \"$DIR/bg\" & "
                 "i=0; while [ ! -e \"$DIR/bg.QIV.part\" ] && [ $i -lt 2000 ]; do sleep 0.01; "
                 "i=$((i+1)); done; stty -g >\"$DIR/during\"; [ -e \"$DIR/bg.QIV\" ] || "
                 ": >\"$DIR/running\"; wait $!; echo \"status $?\"",
                 dir.File("disk.raw"));
    options.Env["DIR"] = dir.Path();
    OnASlowDrive(options, dir.File("disk.raw"));
    options.Timeout = std::chrono::milliseconds(60000);

    const auto result = qivtest::Run(options);

    EXPECT_EQ(result.Stdout, "status 0\n") << Describe(result);
    ASSERT_TRUE(Exists(dir.File("running"))) << "the copy ended before the modes were looked at\n"
                                             << Describe(result);
    EXPECT_EQ(qivtest::ReadFile(dir.File("during")), qivtest::ReadFile(dir.File("before")))
        << "the background copy changed the terminal's modes";
}

// SIGTERM always ends diskqiv, even while Ctrl-S holds its output: the end never waits for the
// screen.
TEST(DataSafety, SigtermEndsACopyWhoseOutputIsHeld) {
    constexpr int Sectors = 20000;
    TempDir dir;
    qivtest::WriteFile(dir.File("disk.raw"), qivtest::MakeRawDisk(Sectors));
    auto options = DriveRun({"/A", "/DF", dir.File("held")}, dir.File("disk.raw"));
    OnASlowDrive(options, dir.File("disk.raw"));
    options.Timeout = std::chrono::milliseconds(10000);
    qivtest::Session session(options);
    const qivtest::Screen screen = WaitUntilShown(session, 300);
    ASSERT_GE(ShownNumber(screen), 300) << qivtest::Describe(screen);
    session.SendKeys("\x13");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    session.SendSignal(SIGTERM);
    const auto result = session.Finish();

    EXPECT_FALSE(result.TimedOut) << Describe(result);
    EXPECT_EQ(result.ExitStatus, 128 + SIGTERM) << Describe(result);
    EXPECT_TRUE(fronttest::SameModes(result.ModesBefore, result.ModesAfter));
    EXPECT_FALSE(Exists(dir.File("held.QIV")));
}

// Standard output a closed pipe: the failure code still is the exit status, as `| true` shows.
TEST(DataSafety, TheStatusSurvivesAClosedPipe) {
    TempDir dir;
    qivtest::WriteFile(dir.File("disk.raw"), qivtest::MakeRawDisk(20));
    qivtest::WriteFile(dir.File("empty.QIV"), "");
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    close(pipeEnds[0]); // nobody will ever read the report
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeEnds[1], 1);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 2);
        setsid();
        setenv("QIV_DRIVE_A", dir.File("disk.raw").c_str(), 1);
        const std::string binary = qivtest::QivBinary();
        const std::string image = dir.File("empty.QIV");
        execl(binary.c_str(), binary.c_str(), "/A", "/FD", image.c_str(), nullptr);
        _exit(127);
    }
    close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 100);
}

} // namespace
