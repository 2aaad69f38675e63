// Inputs that never end and inputs that take for ever: a device with no length is no image, a
// file that grows while it is read is read as far as it was long, and a signal ends every
// subcommand within moments, whatever it is reading, and whatever pipe it waits to write.
#include "fat_disks.h"
#include "faultlib/fault_control.h"
#include "faultlib/fault_environment.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace qivtest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A command that reads for ever, or would take minutes, must end this soon after the signal; CI
// runs the tests alone, but a loaded machine may take a moment to schedule the end.
constexpr milliseconds EndsWithin{2000};
// Far longer than any of the commands below takes once told to stop.
constexpr milliseconds GivesUpAfter{30000};

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

size_t LinesIn(const std::string& path) {
    const std::string text = Exists(path) ? ReadFile(path) : std::string();
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Every transfer on `path` waits `delayUs` first, as on a slow drive or share, and each read of
// block `mark` is written down in `log` (it never fails): when it is there, the command is at work.
ToolOptions SlowWithMark(const std::string& path, int delayUs, int mark, const std::string& log) {
    ToolOptions options;
    options.Env = WithFaultLibrary(FaultEnvironment(path, {{FaultOp::Read, mark, 0}}, log));
    options.Env[QIV_FAULT_DELAY_VARIABLE] = std::to_string(delayUs);
    return options;
}

TEST(QivtoolEndlessInputs, ADeviceWithoutEndIsNoImage) {
    for (const char* device : {"/dev/urandom", "/dev/zero"}) {
        for (const std::string subcommand : {"info", "verify", "map", "extract", "compare"}) {
            SCOPED_TRACE(subcommand + " " + device);
            TempDir dir;
            std::vector<std::string> args = {subcommand, device};
            if (subcommand == "extract") {
                args.push_back(dir.File("out.img"));
            } else if (subcommand == "compare") {
                WriteFile(dir.File("drive.img"), MakeRawDisk(720));
                args.push_back(dir.File("drive.img"));
            }
            Background child = StartQivtool(args, ToolOptions{}, dir.File("output"));
            const int status = child.WaitAtMost(milliseconds(10000));
            ASSERT_NE(status, -1) << "still reading after 10 s";
            EXPECT_EQ(status, 1);
            EXPECT_EQ(ReadFile(dir.File("output")),
                      std::string("qivtool: ") + device +
                          ": neither a block device nor a regular file\n");
            EXPECT_FALSE(Exists(dir.File("out.img")));
        }
    }
}

// Another program appends to an image while verify reads it, the header count far beyond what
// the file holds: verify reads what the file held when it was opened, and ends.
TEST(QivtoolEndlessInputs, AFileThatGrowsWhileItIsReadIsReadAsFarAsItWasLong) {
    TempDir dir;
    const std::string image = dir.File("growing.qiv");
    std::string start = ExpectedImage(MakeRawDisk(300), 300);
    SetHeaderCount(start, 2000000000);
    WriteFile(image, start);
    const std::string log = dir.File("marks");
    // The header's block is read when the image is opened: the length is measured by then.
    Background child =
        StartQivtool({"verify", image}, SlowWithMark(image, 300000, 0, log), dir.File("output"));
    const auto opened = Clock::now() + GivesUpAfter;
    while (LinesIn(log) == 0 && Clock::now() < opened) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_GT(LinesIn(log), 0u) << ReadFile(dir.File("output"));
    // 20000 records more: minutes of reading at this pace.
    const int fd = open(image.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string more(RecordOffset(20000), '\x5A');
    ASSERT_EQ(write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    close(fd);
    const int status = child.WaitAtMost(GivesUpAfter);
    ASSERT_NE(status, -1) << "still reading after " << GivesUpAfter.count() << " ms";
    EXPECT_EQ(status, 1);
    const std::string output = ReadFile(dir.File("output"));
    EXPECT_EQ(output.find("record 301 "), std::string::npos) << output.substr(0, 2000);
    EXPECT_NE(output.find("records 301 to 2000000000 (sectors 300 to 1999999999): missing\n"),
              std::string::npos)
        << output.substr(0, 2000);
    EXPECT_NE(output.find(": NOT whole: header count 2000000000 is no disk's sector count\n"),
              std::string::npos)
        << output.substr(0, 2000);
}

struct SlowCase {
    const char* Label;
    // IMAGE, DRIVE, RAW, OUT, TREE and PARTIAL (the image without a track) stand for the files
    // below.
    std::vector<std::string> Args;
    std::string Slow; // the input made slow: IMAGE, DRIVE or RAW
    int DelayMs;      // each transfer on it waits this long
    int Mark;         // a block of it read early, with most of the work still ahead
    std::vector<std::string> NeverLeft; // outputs that must not be there afterwards
    bool Silent = false;                // no verdict, listing or summary of work it did not finish
};

std::string Expanded(const std::string& arg, const TempDir& dir) {
    const std::map<std::string, std::string> files = {
        {"IMAGE", "disk.qiv"},      {"DRIVE", "drive.img"},
        {"RAW", "raw.img"},         {"OUT", "out"},
        {"OUT.part", "out.part"},   {"TREE", "tree"},
        {"PARTIAL", "partial.qiv"}, {"MANIFEST", "manifest-sha256.txt"}};
    const auto file = files.find(arg);
    return file == files.end() ? arg : dir.File(file->second);
}

std::vector<std::string> Expanded(const std::vector<std::string>& args, const TempDir& dir) {
    std::vector<std::string> out;
    for (const std::string& arg : args) {
        out.push_back(Expanded(arg, dir));
    }
    return out;
}

// Each subcommand at work on an input that answers slowly (every transfer waits, as a share over
// a bad line or a failing drive may): SIGINT and SIGTERM each end it at once, through its own
// handling, with 128 + the signal, and it leaves no output and no NAME.part behind (a rescue's
// image keeps what was read, as a rescue always does).
TEST(QivtoolEndlessInputs, ASignalEndsEverySubcommandOnASlowInput) {
    MtoolsEnvironment environment;
    // A 1.44M floppy with files on it: 29 batches of records to scan, 160 tracks to read, and
    // hundreds of sectors for files and get, one a read.
    TempDir source;
    MakeMtoolsDisk(source.File("drive.img"), 1440, 12);
    const ToolResult packed =
        RunQivtool({"pack", source.File("drive.img"), source.File("disk.qiv")});
    ASSERT_EQ(packed.ExitStatus, 0) << Describe(packed);
    const std::string disk = ReadFile(source.File("drive.img"));
    const std::string image = ReadFile(source.File("disk.qiv"));
    // As a rescue leaves it when a track of the data never read.
    std::string partial = image;
    for (int64_t record = 2001; record <= 2018; ++record) {
        partial.replace(RecordOffset(record), 4, "\xFF\xFF\xFF\xFF");
        partial.replace(RecordOffset(record) + 4, 512, std::string(512, '\0'));
    }

    const SlowCase cases[] = {
        {"info", {"info", "IMAGE"}, "IMAGE", 300, 150, {}, true},
        {"verify", {"verify", "IMAGE"}, "IMAGE", 300, 150, {}, true},
        {"verify --json", {"verify", "--json", "IMAGE"}, "IMAGE", 300, 150, {}, true},
        {"verify, two images", {"verify", "IMAGE", "PARTIAL"}, "IMAGE", 300, 150, {}, true},
        // Workers on the images after the slow one finish theirs; the slow one's worker must
        // notice the signal, and the others stop waiting for it.
        {"verify -j 4, the slow image among others",
         {"verify", "-j", "4", "PARTIAL", "IMAGE", "PARTIAL", "PARTIAL", "PARTIAL"},
         "IMAGE",
         300,
         150,
         {}},
        {"verify --manifest", {"verify", "--manifest", "MANIFEST"}, "IMAGE", 300, 150, {}},
        {"map", {"map", "IMAGE"}, "IMAGE", 300, 150, {}, true},
        {"extract", {"extract", "IMAGE", "OUT"}, "IMAGE", 300, 150, {"OUT", "OUT.part"}, true},
        {"compare", {"compare", "IMAGE", "DRIVE"}, "DRIVE", 300, 40, {}},
        {"files", {"files", "IMAGE"}, "IMAGE", 100, 3, {}},
        {"get --all", {"get", "IMAGE", "--all", "TREE"}, "IMAGE", 100, 3, {}},
        {"pack", {"pack", "RAW", "OUT"}, "RAW", 300, 40, {"OUT", "OUT.part"}},
        {"rescue", {"rescue", "DRIVE", "OUT"}, "DRIVE", 300, 40, {"OUT.part"}},
        // Resumed: while it reads the disk's tracks again to know it is the image's.
        {"rescue, resumed", {"rescue", "DRIVE", "PARTIAL"}, "DRIVE", 500, 36, {}},
    };
    for (const SlowCase& c : cases) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(c.Label) + ", " + strsignal(signal));
            TempDir dir;
            WriteFile(dir.File("drive.img"), disk);
            WriteFile(dir.File("raw.img"), disk);
            WriteFile(dir.File("disk.qiv"), image);
            WriteFile(dir.File("partial.qiv"), partial);
            const std::string digest(64, '0');
            WriteFile(dir.File("manifest-sha256.txt"),
                      digest + "  partial.qiv\n" + digest + "  disk.qiv\n");
            const std::string log = dir.File("marks");
            Background child =
                StartQivtool(Expanded(c.Args, dir),
                             SlowWithMark(Expanded(c.Slow, dir), c.DelayMs * 1000, c.Mark, log),
                             dir.File("output"));
            const auto atWork = Clock::now() + GivesUpAfter;
            while (LinesIn(log) == 0 && Clock::now() < atWork) {
                std::this_thread::sleep_for(milliseconds(5));
            }
            ASSERT_GT(LinesIn(log), 0u) << "never reached block " << c.Mark << "\n"
                                        << ReadFile(dir.File("output"));
            kill(child.Pid, signal);
            const auto sent = Clock::now();
            const int status = child.WaitAtMost(GivesUpAfter);
            const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
            EXPECT_EQ(status, 128 + signal) << ReadFile(dir.File("output"));
            EXPECT_FALSE(child.EndedBySignal) << "the signal was not handled";
            EXPECT_LE(took, EndsWithin) << "ended " << took.count() << " ms after the signal";
            if (c.Silent) {
                EXPECT_EQ(ReadFile(dir.File("output")), "");
            }
            // A count of images is a verdict on them all, and not all were checked.
            EXPECT_EQ(ReadFile(dir.File("output")).find(" images: "), std::string::npos);
            for (const std::string& output : c.NeverLeft) {
                EXPECT_FALSE(Exists(Expanded(output, dir))) << output;
            }
            for (const std::string& folder : {dir.Path(), dir.File("tree")}) {
                for (const std::string& name : DirectoryEntries(folder)) {
                    EXPECT_FALSE(name.ends_with(".part")) << folder << "/" << name;
                }
            }
        }
    }
}

// Given "-", a subcommand waits on a pipe whose writer neither writes nor closes it: a signal
// ends the wait.
TEST(QivtoolEndlessInputs, ASignalEndsAWaitOnASilentPipe) {
    const std::vector<std::vector<std::string>> commands = {{"pack", "-", "OUT"}, {"verify", "-"}};
    for (const std::vector<std::string>& command : commands) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(command[0] + ", " + strsignal(signal));
            TempDir dir;
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            ToolOptions options;
            options.InputDescriptor = ends[0];
            Background child = StartQivtool(Expanded(command, dir), options, dir.File("output"));
            close(ends[0]);
            // A disk's first sectors, then silence: once the pipe is empty, the command has taken
            // them and waits for more.
            const std::string some = MakeRawDisk(720).substr(0, 4096);
            ASSERT_EQ(write(ends[1], some.data(), some.size()), static_cast<ssize_t>(some.size()));
            const auto atWork = Clock::now() + GivesUpAfter;
            int queued = 1;
            while (ioctl(ends[1], FIONREAD, &queued) == 0 && queued > 0 && Clock::now() < atWork) {
                std::this_thread::sleep_for(milliseconds(5));
            }
            ASSERT_EQ(queued, 0) << ReadFile(dir.File("output"));
            std::this_thread::sleep_for(milliseconds(100));
            kill(child.Pid, signal);
            const auto sent = Clock::now();
            const int status = child.WaitAtMost(GivesUpAfter);
            const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
            close(ends[1]);
            EXPECT_EQ(status, 128 + signal) << ReadFile(dir.File("output"));
            EXPECT_FALSE(child.EndedBySignal) << "the signal was not handled";
            EXPECT_LE(took, EndsWithin) << "ended " << took.count() << " ms after the signal";
            EXPECT_EQ(ReadFile(dir.File("output")), "");
            EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"output"});
        }
    }
}

// Given "-" as its output, a subcommand writes a pipe whose reader stopped reading: a signal ends
// the wait, and nothing is left behind.
TEST(QivtoolEndlessInputs, ASignalEndsAWaitOnAReaderThatStopped) {
    MtoolsEnvironment environment;
    TempDir source;
    WriteFile(source.File("disk.img"), MakeRawDisk(2880));
    WriteFile(source.File("disk.qiv"), ExpectedImage(MakeRawDisk(2880), 2880));
    // A file on a FAT disk that is more than a pipe holds.
    Mtools({"mkfs.fat", "-C", "-F", "12", source.File("fat.img"), "1440"});
    WriteFile(source.File("big.bin"), std::string(300000, 'b'));
    Mtools({"mcopy", "-i", source.File("fat.img"), source.File("big.bin"), "::BIG.BIN"});
    WriteFile(source.File("fat.qiv"), ExpectedImage(ReadFile(source.File("fat.img")), 2880));
    const std::vector<std::vector<std::string>> commands = {
        {"extract", source.File("disk.qiv"), "-"},
        {"pack", source.File("disk.img"), "-"},
        {"get", source.File("fat.qiv"), "/BIG.BIN", "-"}};
    for (const std::vector<std::string>& command : commands) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(command[0] + ", " + strsignal(signal));
            TempDir dir;
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            ToolOptions options;
            options.OutputDescriptor = ends[1];
            Background child = StartQivtool(command, options, dir.File("output"));
            close(ends[1]);
            // The pipe full, and no more room: the command waits to write.
            const auto atWork = Clock::now() + GivesUpAfter;
            int queued = 0;
            int before = -1;
            while (ioctl(ends[0], FIONREAD, &queued) == 0 && (queued < 4096 || queued != before) &&
                   Clock::now() < atWork) {
                before = queued;
                std::this_thread::sleep_for(milliseconds(50));
            }
            ASSERT_GE(queued, 4096) << ReadFile(dir.File("output"));
            kill(child.Pid, signal);
            const auto sent = Clock::now();
            const int status = child.WaitAtMost(GivesUpAfter);
            const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
            close(ends[0]);
            EXPECT_EQ(status, 128 + signal) << ReadFile(dir.File("output"));
            EXPECT_FALSE(child.EndedBySignal) << "the signal was not handled";
            EXPECT_LE(took, EndsWithin) << "ended " << took.count() << " ms after the signal";
            EXPECT_EQ(ReadFile(dir.File("output")), "");
            EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"output"});
        }
    }
}

} // namespace
} // namespace qivtest
