// restore on the binary: an image written onto raw disk files and loop devices and read back; the
// proof of the image before the first write; sectors made to read back otherwise, or to fail,
// below the program by the fault library; the refusals; signals before and after the first write.
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "pty_run.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace qivtest {
namespace {

using nlohmann::json;

// 720 sectors: a 360K floppy's count, 9 sectors a track and two heads by its size, so a read-back
// request is a cylinder of 18.
constexpr int DiskSectors = 720;
const std::string PartlyWritten = "the disk now holds only part of the image";

ToolOptions Preloaded(std::map<std::string, std::string> env) {
    ToolOptions options;
    options.Env = WithFaultLibrary(std::move(env));
    return options;
}

json Parsed(const std::string& text) {
    try {
        return json::parse(text);
    } catch (const json::parse_error& error) {
        ADD_FAILURE() << error.what() << "\n" << text;
        return json();
    }
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class QivtoolRestore : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(image_, ExpectedImage(raw_, DiskSectors));
        WriteFile(drive_, old_);
    }
    TempDir dir_;
    const std::string image_ = dir_.File("disk.qiv");
    const std::string drive_ = dir_.File("drive.img");
    const std::string log_ = dir_.File("fault.log");
    const std::string raw_ = MakeRawDisk(DiskSectors);
    // What the disk held before: the same size, no sector alike with the image's.
    const std::string old_ = MakeRawDisk(DiskSectors, 512, -1, 7);
};

TEST_F(QivtoolRestore, WritesTheImageAndReadsItBack) {
    struct Case {
        const char* Name;
        bool Loop;
        bool Json;
    };
    for (const Case& c : {Case{"a file", false, false}, Case{"a file, --json", false, true},
                          Case{"a loop device", true, false}}) {
        SCOPED_TRACE(c.Name);
        WriteFile(drive_, old_);
        std::string whyNot;
        std::optional<LoopDevice> loop =
            c.Loop ? LoopDevice::Attach(drive_, false, &whyNot) : std::nullopt;
        if (c.Loop && !loop) {
            GTEST_SKIP() << whyNot;
        }
        const std::string drive = c.Loop ? loop->Path() : drive_;
        std::vector<std::string> args = {"restore", image_, drive};
        if (c.Json) {
            args.insert(args.begin() + 1, "--json");
        }
        const ToolResult result = RunQivtool(args);
        EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
        loop.reset();
        EXPECT_EQ(FirstDifference(ReadFile(drive_), raw_), "");
        if (c.Json) {
            const json report = Parsed(result.Stdout);
            EXPECT_EQ(report["whole"], true);
            EXPECT_EQ(report["sectors"], DiskSectors);
            EXPECT_EQ(report["counts"]["written_and_read_back"], DiskSectors);
            EXPECT_EQ(report["not_held_sectors"], json::array());
            EXPECT_EQ(report["tracks_written_again"], 0);
            EXPECT_EQ(report["formatted_tracks"], 0);
            EXPECT_EQ(report["sectors_per_track"], 9);
        } else {
            EXPECT_TRUE(Contains(result.Stdout, drive + ": restored from " + image_ +
                                                    ": 720 of 720 sectors written and read "
                                                    "back as written; 0 tracks written again"))
                << result.Stdout;
        }
        EXPECT_EQ(result.Stderr, "");
    }
}

// On a terminal a progress line, drawn over itself, ends with the final figures before the report;
// on a narrow one it stops short of the last column, so that every redraw stays on its row.
TEST_F(QivtoolRestore, TheProgressLineEndsWithTheFinalFigures) {
    for (const int columns : {160, 40}) {
        SCOPED_TRACE(columns);
        WriteFile(drive_, old_);
        const PtyResult result = RunQivtoolOnPty({"restore", image_, drive_},
                                                 {{"LD_PRELOAD", FaultLibraryPath()},
                                                  {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                                  {"QIV_FAULT_PATH", drive_},
                                                  {"QIV_FAULT_RULES", "garble:100:1"}},
                                                 columns);
        EXPECT_EQ(result.ExitStatus, 0) << result.Bytes;
        const std::string full = "written and read back: 720 of 720 sectors  100.0%  would not "
                                 "hold 0  tracks written again 1";
        EXPECT_EQ(result.RowText(0), full.substr(0, static_cast<size_t>(columns - 1)));
        EXPECT_EQ(result.RowText(1).rfind(drive_.substr(0, static_cast<size_t>(columns)), 0), 0u)
            << result.RowText(1);
        EXPECT_NE(result.Bytes.find("\rwritten and read back: 18 of 720 sector"), std::string::npos)
            << result.Bytes;
        EXPECT_EQ(FirstDifference(ReadFile(drive_), raw_), "");
    }
}

TEST_F(QivtoolRestore, ADriveLargerThanTheImageKeepsWhatLiesBehindIt) {
    const std::string larger = MakeRawDisk(1000, 512, 0, 7); // a boot sector that names no count
    WriteFile(drive_, larger);
    const ToolResult result = RunQivtool({"restore", image_, drive_});
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(FirstDifference(ReadFile(drive_), raw_ + larger.substr(raw_.size())), "");
}

// Nothing reaches the disk before the whole image is proved: a fault anywhere in it, behind the
// first batch too, leaves the disk as it was.
TEST_F(QivtoolRestore, AnImageThatFailsItsProofLeavesTheDiskAsItWas) {
    const std::string whole = ExpectedImage(raw_, DiskSectors);
    struct Case {
        const char* Name;
        std::string Image;
        const char* Says;
    };
    std::string badChecksum = whole;
    FlipDataByte(badChecksum, 150, 3);
    std::string notRead = whole;
    MakeNotRead(notRead, 600);
    std::string otherHeader = whole.substr(0, RecordOffset(701));
    SetHeaderCount(otherHeader, 700);
    std::string noCount = whole;
    SetHeaderCount(noCount, 0);
    const Case cases[] = {
        {"a bad checksum in the second batch", badChecksum,
         "record 150 (sector 149) has a bad checksum; nothing was written"},
        {"a record a rescue could not read", notRead,
         "record 600 (sector 599) holds no sector: a rescue could not read it"},
        {"cut short inside its last record", whole.substr(0, whole.size() - 100),
         "is cut short: it ends before the last record its header count calls for"},
        {"a header count its boot sector does not give", otherHeader,
         "its header count is not the count its boot sector gives; nothing was written"},
        {"a header count of 0", noCount, "its header count is no disk's sector count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(image_, c.Image);
        WriteFile(drive_, old_);
        const ToolResult result = RunQivtool({"restore", image_, drive_});
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_TRUE(Contains(result.Stderr, "qivtool: " + image_ + ": " + c.Says)) << result.Stderr;
        EXPECT_FALSE(Contains(result.Stderr, PartlyWritten)) << result.Stderr;
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(FirstDifference(ReadFile(drive_), old_), "");
    }
}

// A sector that reads back otherwise than written, or fails, gets its track written again, a
// bounded number of times; what never holds is named, in words and in JSON, and the status is 1.
TEST_F(QivtoolRestore, ATrackThatDoesNotHoldIsWrittenAgain) {
    struct Case {
        const char* Name;
        FaultRule Rule;
        std::vector<std::string> Extra; // more switches
        int Status;
        json NotHeld;
        int WrittenAgain;
        int Attempts; // of the ruled sector, as the fault library counted them
    };
    const Case cases[] = {
        {"reads back otherwise once", {FaultOp::Garble, 40, 1}, {}, 0, json::array(), 1, 2},
        {"never reads back as written", {FaultOp::Garble, 40, -1}, {}, 1, {40}, 3, 4},
        {"never reads back as written, --rewrites 1",
         {FaultOp::Garble, 40, -1},
         {"--rewrites", "1"},
         1,
         {40},
         1,
         2},
        {"never reads back as written, --rewrites 0",
         {FaultOp::Garble, 40, -1},
         {"--rewrites", "0"},
         1,
         {40},
         0,
         1},
        {"never writes", {FaultOp::Write, 41, -1}, {}, 1, {41}, 3, 4},
        {"never reads", {FaultOp::Read, 719, -1}, {}, 1, {719}, 3, 4},
        {"fails to write twice", {FaultOp::Write, 100, 2}, {}, 0, json::array(), 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(drive_, old_);
        unlink(log_.c_str());
        std::vector<std::string> args = {"restore", "--json"};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        args.insert(args.end(), {image_, drive_});
        const ToolResult result =
            RunQivtool(args, Preloaded(FaultEnvironment(drive_, {c.Rule}, log_)));
        EXPECT_EQ(result.ExitStatus, c.Status) << Describe(result);
        const json report = Parsed(result.Stdout);
        EXPECT_EQ(report["not_held_sectors"], c.NotHeld);
        EXPECT_EQ(report["tracks_written_again"], c.WrittenAgain);
        EXPECT_EQ(report["whole"], c.Status == 0);
        EXPECT_EQ(report["counts"]["not_held"], c.NotHeld.size());
        EXPECT_EQ(CountAttempts(log_, c.Rule.Op, c.Rule.Sector), c.Attempts);
        // Every other sector is on the disk as the image holds it.
        std::string expected = raw_;
        if (c.Rule.Op == FaultOp::Write && c.Status != 0) {
            expected.replace(static_cast<size_t>(c.Rule.Sector) * 512, 512,
                             SectorOf(old_, c.Rule.Sector));
        }
        EXPECT_EQ(FirstDifference(ReadFile(drive_), expected), "");
        EXPECT_FALSE(Contains(result.Stderr, PartlyWritten)) << result.Stderr;
    }
    // In words: the sector and its record, and the verdict.
    const ToolResult words =
        RunQivtool({"restore", image_, drive_},
                   Preloaded(FaultEnvironment(
                       drive_, {{FaultOp::Garble, 40, -1}, {FaultOp::Garble, 41, -1}}, log_)));
    EXPECT_EQ(words.ExitStatus, 1) << Describe(words);
    EXPECT_TRUE(Contains(words.Stdout, "sectors 40 to 41 (records 41 to 42): would not hold\n" +
                                           drive_ + ": NOT restored whole from " + image_ +
                                           ": 718 of 720 sectors written and read back as "
                                           "written, 2 would not hold;"))
        << words.Stdout;
}

TEST_F(QivtoolRestore, Refusals) {
    const std::string otherSize = MakeRawDisk(1440, 512, -1, 7);
    struct Case {
        const char* Name;
        std::string Drive; // the drive's bytes
        std::vector<std::string> Args;
        int Status;
        std::string Says;
    };
    const Case cases[] = {
        {"--format onto a file",
         old_,
         {"restore", "--format", image_, drive_},
         1,
         "qivtool: " + drive_ +
             ": not a drive of the PC floppy driver: only those format; restore it without "
             "--format"},
        {"a disk of another size",
         otherSize,
         {"restore", image_, drive_},
         1,
         "qivtool: " + drive_ +
             ": holds a disk of 1440 sectors, the image 720; --format formats it to the "
             "image's size (with --force, over that file system)"},
        {"a drive too small",
         old_.substr(0, 700 * 512),
         {"restore", image_, drive_},
         1,
         "qivtool: " + drive_ + ": has room for 700 of the image's 720 sectors"},
        {"--geometry of another count",
         old_,
         {"restore", "--geometry", "1.44M", image_, drive_},
         1,
         "qivtool: " + image_ +
             ": holds 720 sectors, not the 2880 of --geometry 1.44M; nothing was written"},
        {"--geometry no format has",
         old_,
         {"restore", "--geometry", "1.45M", image_, drive_},
         2,
         "qivtool: --geometry 1.45M: no such floppy format ("},
        {"the image as the drive",
         old_,
         {"restore", drive_, drive_},
         1,
         "qivtool: " + drive_ + ": is the drive itself"},
        {"no image",
         old_,
         {"restore", dir_.File("none.qiv"), drive_},
         1,
         "qivtool: " + dir_.File("none.qiv") + ": no such image file"},
        {"--rewrites out of range",
         old_,
         {"restore", "--rewrites", "101", image_, drive_},
         2,
         "--rewrites"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(drive_, c.Drive);
        const ToolResult result = RunQivtool(c.Args);
        EXPECT_EQ(result.ExitStatus, c.Status) << Describe(result);
        EXPECT_TRUE(Contains(result.Stderr, c.Says)) << result.Stderr;
        EXPECT_FALSE(Contains(result.Stderr, PartlyWritten)) << result.Stderr;
        EXPECT_EQ(FirstDifference(ReadFile(drive_), c.Drive), "");
    }
    // --force writes over the other size.
    WriteFile(drive_, otherSize);
    const ToolResult forced = RunQivtool({"restore", "--force", image_, drive_});
    EXPECT_EQ(forced.ExitStatus, 0) << Describe(forced);
    EXPECT_EQ(FirstDifference(ReadFile(drive_), raw_ + otherSize.substr(raw_.size())), "");
}

TEST_F(QivtoolRestore, AWriteProtectedDiskIsNeverPartlyWritten) {
    std::string whyNot;
    std::optional<LoopDevice> loop = LoopDevice::Attach(drive_, true, &whyNot);
    if (!loop) {
        GTEST_SKIP() << whyNot;
    }
    const ToolResult result = RunQivtool({"restore", image_, loop->Path()});
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_TRUE(Contains(result.Stderr, "qivtool: " + loop->Path() +
                                            ": the disk is write-protected (Read-only file "
                                            "system)"))
        << result.Stderr;
    EXPECT_FALSE(Contains(result.Stderr, PartlyWritten)) << result.Stderr;
    loop.reset();
    EXPECT_EQ(FirstDifference(ReadFile(drive_), old_), "");
}

TEST_F(QivtoolRestore, ADiskAnotherProgramReadsIsNotWritten) {
    const int held = open(drive_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    const ToolResult result = RunQivtool({"restore", image_, drive_});
    close(held);
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_TRUE(Contains(result.Stderr, "qivtool: " + drive_ + ": being read by another program"))
        << result.Stderr;
    EXPECT_EQ(FirstDifference(ReadFile(drive_), old_), "");
}

// A signal that comes before the first write leaves the disk as it was; one that comes later
// stops the restore at the next request, which says the disk holds only part of the image.
TEST_F(QivtoolRestore, SignalsBeforeAndAfterTheFirstWrite) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        WriteFile(drive_, old_);
        // Every transfer on the drive takes 0.6 s: the signal arrives while the disk's first
        // sector is read, before anything is written.
        Background child =
            StartQivtool({"restore", image_, drive_},
                         Preloaded(SlowDriveEnvironment(drive_, 600000)), dir_.File("output"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(child.Pid, signal);
        EXPECT_EQ(child.WaitAtMost(std::chrono::seconds(60)), 128 + signal)
            << ReadFile(dir_.File("output"));
        const std::string output = ReadFile(dir_.File("output"));
        EXPECT_TRUE(Contains(output, "before the first write; the disk is as it was")) << output;
        EXPECT_FALSE(Contains(output, PartlyWritten)) << output;
        EXPECT_EQ(FirstDifference(ReadFile(drive_), old_), "");
    }
    WriteFile(drive_, old_);
    Background child =
        StartQivtool({"restore", image_, drive_}, Preloaded(SlowDriveEnvironment(drive_, 30000)),
                     dir_.File("output"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(child.Pid, SIGTERM);
    EXPECT_EQ(child.WaitAtMost(std::chrono::seconds(60)), 128 + SIGTERM);
    const std::string output = ReadFile(dir_.File("output"));
    EXPECT_TRUE(Contains(output, "interrupted by Terminated")) << output;
    EXPECT_TRUE(Contains(output, "qivtool: " + drive_ + ": " + PartlyWritten)) << output;
    // Written from the start, whole requests only, and stopped well before the end.
    const std::string disk = ReadFile(drive_);
    int written = 0;
    while (written < DiskSectors && SectorOf(disk, written) == SectorOf(raw_, written)) {
        ++written;
    }
    EXPECT_GT(written, 0) << output;
    EXPECT_LT(written, DiskSectors) << output;
    EXPECT_EQ(FirstDifference(disk.substr(static_cast<size_t>(written) * 512),
                              old_.substr(static_cast<size_t>(written) * 512)),
              "");
}

} // namespace
} // namespace qivtest
