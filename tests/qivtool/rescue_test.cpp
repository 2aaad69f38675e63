// rescue on the binary: disks in files and on loop devices, sectors made to fail below the
// program by the fault library (never, or until their third read), interrupts, resumes from the
// same drive, from another drive and from what a failed diskqiv /DF kept, and the image, the JSON
// and the mapfile read back as their users read them.
#include "faultlib/fault_control.h"
#include "fixtures/child_command.h"
#include "fixtures/disks.h"
#include "fixtures/no_core_files.h"
#include "image_bytes.h"
#include "pty_run.h"
#include "system_digests.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qivtest {
namespace {

using nlohmann::json;

// A raw disk of 720 sectors (a 360K floppy's count, 9 to a track), no two sectors alike, so that a
// zero placeholder can never pass for the sector it stands for.
constexpr int DiskSectors = 720;

// The record of a sector that never read: checksum FF FF FF FF, 512 zero bytes.
std::string Placeholder() {
    return std::string(4, '\xFF') + std::string(512, '\0');
}

// The full-length image a rescue gives when `missing` never read.
std::string ImageWithout(const std::string& raw, const std::vector<int>& missing) {
    std::string image = ExpectedImage(raw, DiskSectors);
    for (int sector : missing) {
        image.replace(RecordOffset(sector + 1), ImageRecordBytes, Placeholder());
    }
    return image;
}

ToolOptions Faulted(const std::string& drive, const std::vector<FaultRule>& rules,
                    const std::string& log) {
    ToolOptions options;
    options.Env = WithFaultLibrary(FaultEnvironment(drive, rules, log));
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

// A mapfile read as GNU ddrescue documents it: '#' lines are comments, the first other line is
// "current_pos current_status current_pass", every later one "pos size status".
struct Mapfile {
    int64_t CurrentPos = -1;
    char CurrentStatus = 0;
    int CurrentPass = 0;
    struct Block {
        int64_t Pos;
        int64_t Size;
        char Status;
    };
    std::vector<Block> Blocks;
};

Mapfile ParseMapfile(const std::string& text) {
    Mapfile map;
    std::istringstream lines(text);
    std::string line;
    bool positionRead = false;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string pos;
        std::string second;
        std::string third;
        EXPECT_TRUE(static_cast<bool>(fields >> pos >> second >> third)) << line;
        EXPECT_EQ(pos.rfind("0x", 0), 0u) << line;
        if (!positionRead) {
            map.CurrentPos = std::stoll(pos, nullptr, 16);
            EXPECT_EQ(second.size(), 1u) << line;
            map.CurrentStatus = second[0];
            map.CurrentPass = std::stoi(third);
            positionRead = true;
        } else {
            EXPECT_EQ(third.size(), 1u) << line;
            map.Blocks.push_back(
                {std::stoll(pos, nullptr, 16), std::stoll(second, nullptr, 16), third[0]});
        }
    }
    return map;
}

// Each sector's status character, after checking that the blocks cover the disk in order, with
// no gap and no overlap.
std::string SectorStatuses(const Mapfile& map, int64_t sectors) {
    std::string statuses;
    int64_t next = 0;
    for (const Mapfile::Block& block : map.Blocks) {
        EXPECT_EQ(block.Pos, next) << "blocks in order, without gaps";
        EXPECT_EQ(block.Size % 512, 0);
        EXPECT_NE(std::string("?*/-+").find(block.Status), std::string::npos) << block.Status;
        statuses += std::string(static_cast<size_t>(block.Size / 512), block.Status);
        next = block.Pos + block.Size;
    }
    EXPECT_EQ(next, sectors * 512) << "the blocks cover the disk";
    return statuses;
}

std::string AllFinishedBut(const std::vector<int>& bad) {
    std::string statuses(DiskSectors, '+');
    for (int sector : bad) {
        statuses[static_cast<size_t>(sector)] = '-';
    }
    return statuses;
}

TEST(QivtoolRescue, AWholeDiskFromAFileAndFromALoopDevice) {
    TempDir dir;
    const std::string floppy = dir.File("floppy.img");
    MakeFat12Disk(floppy, 1440);
    const std::string raw = ReadFile(floppy);
    const FileDigests digests = SystemDigestsOf(floppy);
    std::string why;
    std::optional<LoopDevice> loop = LoopDevice::Attach(floppy, true, &why);
    std::vector<std::string> drives = {floppy};
    if (loop) {
        drives.push_back(loop->Path());
    } else {
        std::cout << "loop device case skipped: " << why << "\n";
    }
    for (const std::string& drive : drives) {
        const std::string image = dir.File("rescued.qiv");
        unlink(image.c_str());
        const ToolResult result = RunQivtool({"rescue", "--json", drive, image});
        ASSERT_EQ(result.ExitStatus, 0) << drive << "\n" << Describe(result);
        EXPECT_EQ(result.Stderr, "") << "no progress line off a terminal";
        EXPECT_EQ(FirstDifference(ReadFile(image), ExpectedImage(raw, 2880)), "") << drive;
        const json report = Parsed(result.Stdout);
        EXPECT_EQ(report["whole"], true);
        EXPECT_EQ(report["sectors"], 2880);
        EXPECT_EQ(report["sectors_per_track"], 18);
        EXPECT_EQ(report["passes"], 1);
        EXPECT_EQ(report["counts"]["good"], 2880);
        EXPECT_EQ(report["counts"]["missing"], 0);
        EXPECT_EQ(report["counts"]["recovered"], 2880);
        EXPECT_EQ(report["missing_sectors"], json::array());
        EXPECT_EQ(report["digests"],
                  json({{"scope", "exact"}, {"sha256", digests.Sha256}, {"md5", digests.Md5}}))
            << drive;
        EXPECT_EQ(RunQivtool({"verify", image}).ExitStatus, 0);
    }
}

TEST(QivtoolRescue, SectorsThatNeverReadAreStoredToFailTheirChecksum) {
    TempDir dir;
    const std::string raw = MakeRawDisk(DiskSectors);
    const std::string drive = dir.File("drive.img");
    WriteFile(drive, raw);
    const std::string image = dir.File("disk.qiv");
    const std::string map = dir.File("disk.map");
    // 100 and 101 share a track with 99 (9 to a track); 333 reads at the third of its own reads.
    const ToolResult result =
        RunQivtool({"rescue", "--retries", "5", "--mapfile", map, "--json", drive, image},
                   Faulted(drive,
                           {{FaultOp::Read, 100, -1},
                            {FaultOp::Read, 101, -1},
                            {FaultOp::Read, 333, 2},
                            {FaultOp::Read, 719, -1}},
                           dir.File("log")));
    ASSERT_EQ(result.ExitStatus, 1) << Describe(result);

    // The failed track requests were no attempts: each sector was read on its own 5 times, or
    // until it read.
    for (int sector : {100, 101, 719}) {
        EXPECT_EQ(CountAttempts(dir.File("log"), FaultOp::Read, sector), 5) << sector;
    }
    EXPECT_EQ(CountAttempts(dir.File("log"), FaultOp::Read, 333), 3);

    const std::vector<int> missing = {100, 101, 719};
    EXPECT_EQ(FirstDifference(ReadFile(image), ImageWithout(raw, missing)), "");
    const json report = Parsed(result.Stdout);
    EXPECT_EQ(report["whole"], false);
    EXPECT_EQ(report["passes"], 6);
    EXPECT_EQ(report["missing_sectors"], json({100, 101, 719}));
    EXPECT_EQ(
        report["counts"],
        json({{"good", 717}, {"missing", 3}, {"recovered", 717}, {"recovered_after_failures", 1}}));
    EXPECT_EQ(report["digests"], nullptr);

    const Mapfile parsed = ParseMapfile(ReadFile(map));
    EXPECT_EQ(parsed.CurrentStatus, '+');
    EXPECT_EQ(parsed.CurrentPass, 6);
    EXPECT_EQ(SectorStatuses(parsed, DiskSectors), AllFinishedBut(missing));

    // verify, info, map and their JSON call them not read, missing as the rescue does, not
    // damaged; extract --force gives zeros in their place; diskqiv refuses the image.
    const ToolResult verify = RunQivtool({"verify", image});
    EXPECT_EQ(verify.ExitStatus, 1);
    // Sectors 100 and 101 are one run, one line, as the rescue lists them.
    for (const char* line : {"records 101 to 102 (sectors 100 to 101): not read\n",
                             "record 720 (sector 719): not read\n"}) {
        EXPECT_NE(verify.Stdout.find(line), std::string::npos) << line << verify.Stdout;
    }
    EXPECT_NE(verify.Stdout.find("NOT whole: 720 sectors; 3 not read\n"), std::string::npos)
        << verify.Stdout;
    EXPECT_EQ(verify.Stdout.find("bad checksum"), std::string::npos) << verify.Stdout;
    const ToolResult info = RunQivtool({"info", image});
    EXPECT_NE(info.Stdout.find("verdict:            incomplete: 3 sectors not read\n"),
              std::string::npos)
        << info.Stdout;
    const json infoJson = Parsed(RunQivtool({"info", "--json", image}).Stdout);
    EXPECT_EQ(infoJson["verdict"], "incomplete");
    EXPECT_EQ(infoJson["records"]["not_read"], 3);
    EXPECT_EQ(infoJson["records"]["bad_checksum"], 0);
    EXPECT_EQ(infoJson["faults"][0]["kind"], "not_read");
    const ToolResult drawn = RunQivtool({"map", image});
    EXPECT_NE(drawn.Stdout.find("720 sectors: 717 good, 0 bad checksums, 3 missing\n"),
              std::string::npos)
        << drawn.Stdout;
    ASSERT_EQ(RunQivtool({"extract", "--force", image, dir.File("forced.img")}).ExitStatus, 0);
    std::string zeroed = raw;
    for (int sector : missing) {
        zeroed.replace(static_cast<size_t>(sector) * 512, 512, std::string(512, '\0'));
    }
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("forced.img")), zeroed), "");
    WriteFile(dir.File("target.img"), MakeRawDisk(DiskSectors, 512, -1, 7));
    const ToolResult qiv = RunQivFileToDisk(dir.File("target.img"), image);
    EXPECT_EQ(qiv.ExitStatus, 1) << Describe(qiv);
    EXPECT_NE(qiv.Stderr.find("CRC failer on record #0101"), std::string::npos) << Describe(qiv);
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "2024-03-01 14:05:09" in local time, as ddrescue writes its times, to seconds since the epoch.
time_t MapfileTime(const std::string& text) {
    struct tm parts = {};
    parts.tm_isdst = -1;
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
    EXPECT_TRUE(end != nullptr && *end == '\0') << text;
    return end != nullptr ? mktime(&parts) : 0;
}

// The comment lines a mapfile begins with, in GNU ddrescue 1.27's form: the program, the command
// line, the start and the current time; then the phase in ddrescue's words. ddrescuelog reads the
// map and counts what the rescue counted.
TEST(QivtoolRescue, TheMapfileBeginsAsGnuDdrescueWritesItAndDdrescuelogReadsIt) {
    TempDir dir;
    const std::string drive = dir.File("drive.img");
    WriteFile(drive, MakeRawDisk(DiskSectors));
    const std::string image = dir.File("disk.qiv");
    const std::string map = dir.File("disk.map");
    const time_t before = time(nullptr);
    const ToolResult result = RunQivtool(
        {"rescue", "--retries", "2", "--mapfile", map, drive, image},
        Faulted(drive,
                {{FaultOp::Read, 100, -1}, {FaultOp::Read, 101, -1}, {FaultOp::Read, 500, -1}},
                dir.File("log")));
    const time_t after = time(nullptr);
    ASSERT_EQ(result.ExitStatus, 1) << Describe(result);
    const std::vector<std::string> lines = LinesOf(ReadFile(map));
    ASSERT_GE(lines.size(), 8u) << ReadFile(map);
    EXPECT_EQ(lines[0], "# Mapfile. Created by qivtool version " QIV_VERSION_TEXT);
    // The command as it was typed, the program by the name it was started by.
    const std::string typed = " rescue --retries 2 --mapfile " + map + " " + drive + " " + image;
    EXPECT_EQ(lines[1].rfind("# Command line: ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("qivtool" + typed), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].size() - std::min(lines[1].size(), typed.size())), typed);
    const std::regex when("# (Start time:  |Current time:) "
                          "([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})");
    std::smatch start;
    std::smatch current;
    ASSERT_TRUE(std::regex_match(lines[2], start, when) && start[1] == "Start time:  ") << lines[2];
    ASSERT_TRUE(std::regex_match(lines[3], current, when) && current[1] == "Current time:")
        << lines[3];
    const time_t started = MapfileTime(start[2]);
    const time_t saved = MapfileTime(current[2]);
    EXPECT_LE(before, started);
    EXPECT_LE(started, saved);
    EXPECT_LE(saved, after);
    EXPECT_EQ(lines[4], "# Finished");
    EXPECT_EQ(lines[5], "# current_pos  current_status  current_pass");

    if (!CommandAvailable("ddrescuelog")) {
        std::cout << "ddrescuelog not installed (Debian's gddrescue): its reading not checked\n";
        return;
    }
    // The sectors it lists as bad (-) and as rescued (+), 512 bytes a block.
    const CommandResult bad = RunCommand({"ddrescuelog", "-l-", map});
    ASSERT_EQ(bad.ExitStatus, 0) << bad.Output;
    EXPECT_EQ(bad.Output, "100\n101\n500\n");
    const CommandResult good = RunCommand({"ddrescuelog", "-l+", map});
    ASSERT_EQ(good.ExitStatus, 0) << good.Output;
    EXPECT_EQ(LinesOf(good.Output).size(), static_cast<size_t>(DiskSectors - 3));
    const CommandResult status = RunCommand({"ddrescuelog", "-t", map});
    ASSERT_EQ(status.ExitStatus, 0) << status.Output;
    EXPECT_NE(status.Output.find("current status: finished"), std::string::npos) << status.Output;
    EXPECT_NE(status.Output.find("bad-sector:     1536 B,  in      2 area(s)"), std::string::npos)
        << status.Output;
    // Not done while sectors are missing: its test of a finished rescue says no.
    EXPECT_NE(RunCommand({"ddrescuelog", "-D", map}).ExitStatus, 0);
}

// Sector 334, inside a track, fails twice: the track request it spoils is no attempt of it, so
// it takes three reads of its own, and two retries are not enough.
TEST(QivtoolRescue, AFailedTrackRequestIsNoAttemptOfItsSectors) {
    struct Case {
        int Retries;
        int Status;
        json Missing;
    };
    for (const Case& c : {Case{2, 1, json({334})}, Case{3, 0, json::array()}}) {
        SCOPED_TRACE(c.Retries);
        TempDir dir;
        WriteFile(dir.File("drive.img"), MakeRawDisk(DiskSectors));
        const ToolResult result =
            RunQivtool({"rescue", "--json", "--retries", std::to_string(c.Retries),
                        dir.File("drive.img"), dir.File("disk.qiv")},
                       Faulted(dir.File("drive.img"), {{FaultOp::Read, 334, 2}}, dir.File("log")));
        EXPECT_EQ(result.ExitStatus, c.Status) << Describe(result);
        EXPECT_EQ(Parsed(result.Stdout)["missing_sectors"], c.Missing);
        EXPECT_EQ(CountAttempts(dir.File("log"), FaultOp::Read, 334), std::min(c.Retries, 3));
    }
}

// The first drive never reads three sectors; a second one holding the same disk reads them. A
// good record is never replaced, nor even read again: the second drive's sector 30 differs, and
// the first one's stays. (Sector 30 is in track 3, which the rescue's check that the disk is the
// image's does not read: the first track and 8 tracks of the data from track 1 on, every 9th;
// a difference there would be refused as another disk's.)
TEST(QivtoolRescue, ResumedFromAnotherDriveFillsInOnlyWhatIsMissing) {
    constexpr int Differs = 30;
    TempDir dir;
    const std::string raw = MakeRawDisk(DiskSectors);
    WriteFile(dir.File("first.img"), raw);
    std::string second = raw;
    second.replace(Differs * 512, 512, SectorPattern(Differs, 99));
    WriteFile(dir.File("second.img"), second);
    const std::string image = dir.File("disk.qiv");
    const std::vector<int> missing = {40, 41, 500};
    std::vector<FaultRule> rules;
    for (int sector : missing) {
        rules.push_back({FaultOp::Read, sector, -1});
    }
    ASSERT_EQ(RunQivtool({"rescue", "--retries", "2", dir.File("first.img"), image},
                         Faulted(dir.File("first.img"), rules, dir.File("log")))
                  .ExitStatus,
              1);
    EXPECT_EQ(FirstDifference(ReadFile(image), ImageWithout(raw, missing)), "");

    // Sector 30 is logged if the resume reads it, alone or in its track; it must not read it at
    // all, and sector 500's track is read as one request.
    const ToolResult resumed = RunQivtool(
        {"rescue", "--json", dir.File("second.img"), image},
        Faulted(dir.File("second.img"), {{FaultOp::Read, Differs, 0}}, dir.File("log2")));
    ASSERT_EQ(resumed.ExitStatus, 0) << Describe(resumed);
    EXPECT_EQ(CountAttempts(dir.File("log2"), FaultOp::Read, Differs), 0);
    EXPECT_EQ(FirstDifference(ReadFile(image), ExpectedImage(raw, DiskSectors)), "");
    const json report = Parsed(resumed.Stdout);
    EXPECT_EQ(report["counts"]["recovered"], 3);
    EXPECT_EQ(report["count_from"], "the image's header");
    const FileDigests digests = SystemDigestsOf(dir.File("first.img"));
    EXPECT_EQ(report["digests"]["sha256"], digests.Sha256);
    EXPECT_EQ(report["digests"]["md5"], digests.Md5);
}

// A resume reads the last track its check of the disk read (sectors 576 to 584, the eighth of the
// data tracks it compares) once more in its first pass, which needs sector 580 of it: each request
// of the first pass is one the drive is asked, and timed for the time left.
TEST(QivtoolRescue, TheFirstPassAsksTheDriveForATrackTheCheckReadBeforeIt) {
    TempDir dir;
    WriteFile(dir.File("drive.img"), MakeRawDisk(DiskSectors));
    const std::string image = dir.File("disk.qiv");
    ASSERT_EQ(RunQivtool({"rescue", "--retries", "1", dir.File("drive.img"), image},
                         Faulted(dir.File("drive.img"), {{FaultOp::Read, 580, -1}}, ""))
                  .ExitStatus,
              1);
    ToolOptions traced;
    traced.Env = TraceEnvironment(dir.File("drive.img"), dir.File("trace"));
    traced.Env["LD_PRELOAD"] = TraceLibraryPath();
    traced.Env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    const ToolResult resumed = RunQivtool({"rescue", dir.File("drive.img"), image}, traced);
    ASSERT_EQ(resumed.ExitStatus, 0) << Describe(resumed);
    const std::vector<std::string> trace = TraceLines(dir.File("trace"));
    const std::vector<TraceRequest> reads = TraceRequests(trace);
    ASSERT_GE(reads.size(), 3u) << TraceText(trace);
    const TraceRequest& check = reads[reads.size() - 2];
    const TraceRequest& pass = reads.back();
    EXPECT_EQ(check.First, 576) << TraceText(trace);
    EXPECT_EQ(check.Count, 9) << TraceText(trace);
    EXPECT_EQ(pass.First, 576) << TraceText(trace);
    EXPECT_EQ(pass.Count, 9) << TraceText(trace);
    EXPECT_EQ(
        FirstDifference(ReadFile(image), ExpectedImage(MakeRawDisk(DiskSectors), DiskSectors)), "");
}

// What diskqiv /DF keeps when a sector never reads: the header and the records before it, shorter
// than the image. The rescue finishes it in place and reads nothing diskqiv had already read.
TEST(QivtoolRescue, FinishesWhatAFailedQivCopyKept) {
    constexpr int Bad = 250;
    TempDir dir;
    const std::string raw = MakeRawDisk(DiskSectors);
    WriteFile(dir.File("drive.img"), raw);
    ToolOptions failing = Faulted(dir.File("drive.img"), {{FaultOp::Read, Bad, -1}}, "");
    const ToolResult qiv = RunQivDiskToFileWith(dir.File("drive.img"), dir.File("disk"), failing);
    ASSERT_EQ(qiv.ExitStatus, 1) << Describe(qiv);
    const std::string part = dir.File("disk.QIV.part");
    const std::string kept = ReadFile(part);
    ASSERT_GT(kept.size(), ImageRecordBytes);
    ASSERT_LT(kept.size(), RecordOffset(DiskSectors + 1));
    const int64_t keptRecords = static_cast<int64_t>(kept.size() / ImageRecordBytes) - 1;

    // The drive now differs in sector 30, which diskqiv read: the image keeps diskqiv's. (Track
    // 3, which the check that the disk is the image's does not read: a difference there would be
    // refused as another disk's.)
    std::string changed = raw;
    changed.replace(30 * 512, 512, SectorPattern(30, 3));
    WriteFile(dir.File("drive.img"), changed);
    const ToolResult rescued = RunQivtool({"rescue", dir.File("drive.img"), part});
    ASSERT_EQ(rescued.ExitStatus, 0) << Describe(rescued);
    const std::string image = ReadFile(part);
    const std::string expected = ExpectedImage(raw, DiskSectors);
    ASSERT_GT(keptRecords, 31);
    EXPECT_EQ(image.substr(0, RecordOffset(keptRecords + 1)),
              expected.substr(0, RecordOffset(keptRecords + 1)));
    EXPECT_EQ(image.substr(RecordOffset(keptRecords + 1)),
              ExpectedImage(changed, DiskSectors).substr(RecordOffset(keptRecords + 1)));
    EXPECT_EQ(RunQivtool({"verify", part}).ExitStatus, 0);
}

// `qivtool rescue DRIVE backup` after `diskqiv /A /DF backup` failed: the name is found as diskqiv
// completed it, the NAME.part it kept is finished and moved to backup.QIV. So too for a name as
// long as the folder takes, whose work file diskqiv cut to fit.
TEST(QivtoolRescue, FindsTheImageADiskqivCopyKeptByTheNameGivenToIt) {
    for (const std::string& name : {std::string("backup"), std::string(250, 'n')}) {
        SCOPED_TRACE(name.size());
        TempDir dir;
        const std::string raw = MakeRawDisk(DiskSectors);
        WriteFile(dir.File("drive.img"), raw);
        ToolOptions failing = Faulted(dir.File("drive.img"), {{FaultOp::Read, 250, -1}}, "");
        ASSERT_EQ(RunQivDiskToFileWith(dir.File("drive.img"), dir.File(name), failing).ExitStatus,
                  1);
        ASSERT_EQ(DirectoryEntries(dir.Path()).size(), 2u) << "no part kept";

        const ToolResult rescued = RunQivtool({"rescue", dir.File("drive.img"), dir.File(name)});
        ASSERT_EQ(rescued.ExitStatus, 0) << Describe(rescued);
        // Beside the image, its acquisition record: NAME.QIV.dfxml, cut and marked with a hash
        // of the whole name where the folder takes no name so long.
        std::vector<std::string> entries = DirectoryEntries(dir.Path());
        ASSERT_EQ(entries.size(), 3u) << ::testing::PrintToString(entries);
        for (const std::string& known : {name + ".QIV", std::string("drive.img")}) {
            const auto found = std::find(entries.begin(), entries.end(), known);
            ASSERT_NE(found, entries.end()) << known;
            entries.erase(found);
        }
        const std::string& record = entries[0];
        if (name.size() < 200) {
            EXPECT_EQ(record, name + ".QIV.dfxml");
        } else {
            EXPECT_LE(record.size(), 255u);
            EXPECT_EQ(record.rfind(std::string(230, 'n'), 0), 0u) << record;
            EXPECT_NE(record.find('~'), std::string::npos) << record;
            EXPECT_EQ(record.substr(record.size() - 6), ".dfxml");
        }
        EXPECT_EQ(
            FirstDifference(ReadFile(dir.File(name + ".QIV")), ExpectedImage(raw, DiskSectors)),
            "");
    }
}

// 0 while the file is not there yet.
int LinesIn(const std::string& path) {
    std::ifstream file(path);
    return static_cast<int>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// Killed while it retries a sector that never reads, the rescue leaves an image that verify
// takes as it is and that a second run finishes; on SIGTERM it also says so and saves its map.
// The signals it does not act on itself end it by the signal, as they would without it.
TEST(QivtoolRescue, InterruptedAndResumed) {
    const NoCoreFiles noCoreFiles;
    for (const int signal : {SIGTERM, SIGKILL, SIGUSR1, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        const std::string raw = MakeRawDisk(DiskSectors);
        WriteFile(dir.File("drive.img"), raw);
        const std::string image = dir.File("disk.qiv");
        const std::string map = dir.File("disk.map");
        Background child = StartQivtool(
            {"rescue", "--retries", "1000000", "--mapfile", map, dir.File("drive.img"), image},
            Faulted(dir.File("drive.img"), {{FaultOp::Read, 600, -1}}, dir.File("log")),
            dir.File("output"));
        // Well into the retries: every other sector has been read by then.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (LinesIn(dir.File("log")) < 200 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(LinesIn(dir.File("log")), 200) << ReadFile(dir.File("output"));
        kill(child.Pid, signal);
        EXPECT_EQ(child.Wait(), 128 + signal) << ReadFile(dir.File("output"));
        EXPECT_EQ(child.EndedBySignal, signal != SIGTERM) << ReadFile(dir.File("output"));
        if (signal == SIGTERM) {
            EXPECT_NE(ReadFile(dir.File("output")).find("interrupted by Terminated"),
                      std::string::npos)
                << ReadFile(dir.File("output"));
            const Mapfile parsed = ParseMapfile(ReadFile(map));
            EXPECT_EQ(parsed.CurrentStatus, '-');
            EXPECT_EQ(parsed.CurrentPos, 600 * 512);
            // The phase in ddrescue's words: the first pass was the copy, every later one a retry.
            const std::vector<std::string> lines = LinesOf(ReadFile(map));
            ASSERT_GE(lines.size(), 5u);
            EXPECT_EQ(lines[4], "# Retrying bad sectors... Retry " +
                                    std::to_string(parsed.CurrentPass - 1) + " (forwards)");
            EXPECT_EQ(SectorStatuses(parsed, DiskSectors), AllFinishedBut({600}));
        }
        EXPECT_FALSE(Exists(map + ".part"));
        EXPECT_EQ(FirstDifference(ReadFile(image), ImageWithout(raw, {600})), "");
        const ToolResult verify = RunQivtool({"verify", image});
        EXPECT_EQ(verify.ExitStatus, 1);
        EXPECT_NE(verify.Stdout.find("record 601 (sector 600): not read"), std::string::npos)
            << verify.Stdout;

        const ToolResult resumed = RunQivtool({"rescue", dir.File("drive.img"), image});
        EXPECT_EQ(resumed.ExitStatus, 0) << Describe(resumed);
        EXPECT_EQ(FirstDifference(ReadFile(image), ExpectedImage(raw, DiskSectors)), "");
    }
}

TEST(QivtoolRescue, ASecondRescueOfTheSameImageFailsAtOnce) {
    TempDir dir;
    const std::string raw = MakeRawDisk(DiskSectors);
    WriteFile(dir.File("drive.img"), raw);
    const std::string image = dir.File("disk.qiv");
    const std::string before = ImageWithout(raw, {3});
    WriteFile(image, before);
    // The lock a running rescue, or a diskqiv /DF writing this file, holds.
    const int holder = open(image.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    // Its new mapfile, held from the start, goes again with the refusal.
    const std::string map = dir.File("disk.map");
    const ToolResult result =
        RunQivtool({"rescue", "--mapfile", map, dir.File("drive.img"), image});
    close(holder);
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Stderr, "qivtool: " + image +
                                 ": being written by another program (a rescue or diskqiv); try "
                                 "again when it has ended\n");
    EXPECT_EQ(ReadFile(image), before);
    EXPECT_FALSE(Exists(map)) << "a refused rescue left a map";
}

// Two rescues of two disks given one mapfile: the second is refused at once, whether the map is
// new or left by an earlier run, and the map left at the end is the first rescue's; once that has
// ended, the name is free again.
TEST(QivtoolRescue, ASecondRescueNamingTheSameMapfileIsRefusedAtOnce) {
    for (const bool mapThere : {false, true}) {
        SCOPED_TRACE(mapThere ? "a map left by an earlier run" : "a new map");
        TempDir dir;
        WriteFile(dir.File("first.img"), MakeRawDisk(DiskSectors, 512, -1, 1));
        WriteFile(dir.File("second.img"), MakeRawDisk(DiskSectors, 512, -1, 2));
        const std::string map = dir.File("disk.map");
        if (mapThere) {
            WriteFile(map, "# Mapfile of an earlier rescue\n");
        }
        const std::string first = dir.File("first.qiv");
        const std::string second = dir.File("second.qiv");
        // 80 track requests of 60 ms: seconds in which the first rescue surely runs, its map saved
        // every 2.
        ToolOptions slow;
        slow.Env = WithFaultLibrary(SlowDriveEnvironment(dir.File("first.img"), 60000));
        Background running = StartQivtool(
            {"rescue", "--mapfile", map, dir.File("first.img"), first}, slow, dir.File("output"));
        // The map is claimed before the image is opened: once the image is there, it is held.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Exists(first) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(Exists(first)) << ReadFile(dir.File("output"));

        // Refused before the first rescue saved its map, and after: every version is held.
        for (const char* moment : {"before the first map", "after the first map"}) {
            SCOPED_TRACE(moment);
            const ToolResult refused =
                RunQivtool({"rescue", "--mapfile", map, dir.File("second.img"), second});
            EXPECT_EQ(refused.ExitStatus, 1) << Describe(refused);
            EXPECT_EQ(refused.Stderr, "qivtool: " + map +
                                          ": being written by another program; try again when "
                                          "it has ended\n");
            EXPECT_FALSE(Exists(second)) << "the refused rescue made its image";
            while (ReadFile(map).find("Created by qivtool") == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }

        EXPECT_EQ(running.Wait(), 0) << ReadFile(dir.File("output"));
        const std::string kept = ReadFile(map);
        EXPECT_NE(kept.find(first), std::string::npos) << kept;
        EXPECT_EQ(kept.find(second), std::string::npos) << kept;
        EXPECT_EQ(SectorStatuses(ParseMapfile(kept), DiskSectors), AllFinishedBut({}));

        const ToolResult after =
            RunQivtool({"rescue", "--mapfile", map, dir.File("second.img"), second});
        EXPECT_EQ(after.ExitStatus, 0) << Describe(after);
        EXPECT_NE(ReadFile(map).find(second), std::string::npos) << ReadFile(map);
    }
}

// A rescue that runs holds its image for the whole run: a second rescue into it, or a diskqiv
// /DF over it, from another drive holding the same disk, is refused at once and changes nothing.
TEST(QivtoolRescue, TheImageOfARunningRescueIsNoOtherCopysToWrite) {
    TempDir dir;
    const std::string raw = MakeRawDisk(DiskSectors);
    WriteFile(dir.File("drive.img"), raw);
    WriteFile(dir.File("same.img"), raw);
    const std::string image = dir.File("disk.qiv");
    // Sector 600 never reads: the rescue retries it until it is stopped.
    Background child =
        StartQivtool({"rescue", "--retries", "1000000", dir.File("drive.img"), image},
                     Faulted(dir.File("drive.img"), {{FaultOp::Read, 600, -1}}, dir.File("log")),
                     dir.File("output"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (LinesIn(dir.File("log")) < 50 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(LinesIn(dir.File("log")), 50) << ReadFile(dir.File("output"));
    const std::string before = ReadFile(image);

    const ToolResult second = RunQivtool({"rescue", dir.File("same.img"), image});
    ToolOptions answered;
    answered.Input = "y";
    const ToolResult copy = RunQivDiskToFileWith(dir.File("same.img"), image, answered);
    const std::string after = ReadFile(image);
    kill(child.Pid, SIGTERM);
    EXPECT_EQ(child.Wait(), 128 + SIGTERM) << ReadFile(dir.File("output"));

    EXPECT_EQ(second.ExitStatus, 1) << Describe(second);
    EXPECT_EQ(second.Stderr, "qivtool: " + image +
                                 ": being written by another program (a rescue or diskqiv); try "
                                 "again when it has ended\n");
    EXPECT_EQ(copy.ExitStatus, 1) << Describe(copy);
    EXPECT_NE(copy.Stderr.find("Another program is writing this image file now.\n"),
              std::string::npos)
        << Describe(copy);
    EXPECT_EQ(FirstDifference(after, before), "");
    EXPECT_FALSE(Exists(image + ".part"));
    EXPECT_EQ(FirstDifference(ReadFile(image), ImageWithout(raw, {600})), "");
}

struct RefusalCase {
    const char* Name;
    std::vector<std::string> Extra; // before DRIVE and IMAGE
    bool BootReads;
    int DriveSectors;
    bool Refused;
    int Count; // the image's header count when not refused
};

// The count comes from the boot sector, else from a floppy format of the drive's size, else from
// --sectors; without any of them nothing is written.
TEST(QivtoolRescue, GeometryFromTheBootSectorTheDriveSizeOrTheCommandLine) {
    const RefusalCase cases[] = {
        {"BootSector", {}, true, 200, false, 200},
        {"FloppySize", {}, false, 720, false, 720},
        {"NoneKnown", {}, false, 200, true, 0},
        {"GivenCount", {"--sectors", "200"}, false, 200, false, 200},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        WriteFile(dir.File("drive.img"), MakeRawDisk(c.DriveSectors));
        std::vector<std::string> args = {"rescue", "--retries", "1"};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        args.push_back(dir.File("drive.img"));
        args.push_back(dir.File("disk.qiv"));
        std::vector<FaultRule> rules;
        if (!c.BootReads) {
            rules.push_back({FaultOp::Read, 0, -1});
        }
        const ToolResult result =
            RunQivtool(args, Faulted(dir.File("drive.img"), rules, dir.File("log")));
        if (c.Refused) {
            EXPECT_EQ(result.ExitStatus, 1);
            EXPECT_NE(result.Stderr.find("give it with --sectors N"), std::string::npos)
                << result.Stderr;
            EXPECT_FALSE(Exists(dir.File("disk.qiv")));
            continue;
        }
        EXPECT_EQ(result.ExitStatus, c.BootReads ? 0 : 1) << Describe(result);
        const std::string image = ReadFile(dir.File("disk.qiv"));
        ASSERT_EQ(image.size(), RecordOffset(c.Count + 1));
        EXPECT_EQ(image.substr(0, 4), ExpectedImage(MakeRawDisk(c.Count), c.Count).substr(0, 4));
    }
}

TEST(QivtoolRescue, ADriveHoldingAnotherDiskIsRefused) {
    TempDir dir;
    const std::string raw = MakeRawDisk(DiskSectors);
    const std::string image = dir.File("disk.qiv");
    const std::string before = ImageWithout(raw, {3});
    struct Case {
        const char* Name;
        std::string Drive;
        const char* Reason;
    };
    std::string otherBoot = raw;
    otherBoot[3] = 'X'; // another OEM name
    const Case cases[] = {
        {"OtherBootSector", otherBoot, "holds another disk: its boot sector is not the one in"},
        {"OtherCount", MakeRawDisk(1440), "holds another disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(image, c.Name == std::string("OtherCount") ? ImageWithout(raw, {0, 3}) : before);
        const std::string wrote = ReadFile(image);
        WriteFile(dir.File("drive.img"), c.Drive);
        const ToolResult result = RunQivtool({"rescue", dir.File("drive.img"), image});
        EXPECT_EQ(result.ExitStatus, 1);
        EXPECT_NE(result.Stderr.find(c.Reason), std::string::npos) << result.Stderr;
        EXPECT_EQ(ReadFile(image), wrote);
    }
}

// Every refusal is one line that names the drive or the image it concerns, says why with the
// figures it went by, and leaves the image as it was.
TEST(QivtoolRescue, EachRefusalIsOneLineNamingWhatItConcerns) {
    const std::string raw = MakeRawDisk(DiskSectors);
    std::string otherBoot = raw;
    otherBoot[3] = 'X'; // another OEM name
    std::string otherFat = raw;
    otherFat.replace(512, 512, SectorPattern(1, 7));
    std::string noCount = MakeRawDisk(200, 512, 0);
    std::string zeroHeader = ExpectedImage(raw, DiskSectors);
    SetHeaderCount(zeroHeader, 0);
    std::string hugeHeader = ImageWithout(raw, {3});
    SetHeaderCount(hugeHeader, 70000);
    struct Case {
        const char* Name;
        std::string Drive;     // the drive's bytes; empty: DrivePath is used as it is
        std::string DrivePath; // relative to the case's folder unless absolute
        std::string Image;     // the image's bytes beforehand; empty: none
        std::vector<FaultRule> Faults;
        std::vector<std::string> Extra; // options before DRIVE and IMAGE
        std::string Line;               // with DRIVE and IMAGE for their paths
    };
    const Case cases[] = {
        {"NoDrive", "", "none.img", "", {}, {}, "DRIVE: No such file or directory"},
        {"NotADrive",
         "",
         "/dev/null",
         "",
         {},
         {},
         "DRIVE: neither a block device nor a regular file"},
        {"ImageIsTheDrive",
         raw,
         "drive.img",
         "",
         {},
         {},
         "IMAGE: is the drive itself; the image must be another file"},
        {"HeaderZeroOverData",
         raw,
         "drive.img",
         zeroHeader,
         {},
         {},
         "IMAGE: its header count is 0, and it holds more than an unfinished rescue leaves; not "
         "an image a rescue can go on with"},
        {"NoDiskCountInTheHeader",
         raw,
         "drive.img",
         hugeHeader,
         {},
         {},
         "IMAGE: the header count 70000 is no disk's sector count; not an image a rescue can go "
         "on with"},
        {"ImageTooLong",
         raw,
         "drive.img",
         ImageWithout(raw, {3}) + "tail",
         {},
         {},
         "IMAGE: 372040 bytes, longer than the 372036 of 720 sectors; not an image a rescue can "
         "go on with"},
        {"SectorsDiffer",
         raw,
         "drive.img",
         ImageWithout(raw, {3}),
         {},
         {"--sectors", "700"},
         "IMAGE: holds 720 sectors, not the 700 that --sectors gives"},
        {"OtherCount",
         MakeRawDisk(1440),
         "drive.img",
         ImageWithout(raw, {0, 3}),
         {},
         {},
         "DRIVE: holds another disk: its boot sector gives 1440 sectors, the image 720"},
        {"OtherBootSector",
         otherBoot,
         "drive.img",
         ImageWithout(raw, {3}),
         {},
         {},
         "DRIVE: holds another disk: its boot sector is not the one in IMAGE"},
        {"OtherSector",
         otherFat,
         "drive.img",
         ImageWithout(raw, {3}),
         {},
         {},
         "DRIVE: holds another disk: its sector 1 is not the one in IMAGE"},
        {"NoCountBootUnread",
         MakeRawDisk(200),
         "drive.img",
         "",
         {{FaultOp::Read, 0, -1}},
         {},
         "DRIVE: the disk's sector count is not known: its boot sector does not read, and the "
         "drive's size fits no floppy format; give it with --sectors N"},
        {"NoCountInTheBootSector",
         noCount,
         "drive.img",
         "",
         {},
         {},
         "DRIVE: the disk's sector count is not known: its boot sector gives none, and the "
         "drive's size fits no floppy format; give it with --sectors N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string drive = c.DrivePath[0] == '/' ? c.DrivePath : dir.File(c.DrivePath);
        if (!c.Drive.empty()) {
            WriteFile(drive, c.Drive);
        }
        const std::string image =
            c.Name == std::string("ImageIsTheDrive") ? drive : dir.File("disk.qiv");
        if (!c.Image.empty()) {
            WriteFile(image, c.Image);
        }
        std::vector<std::string> args = {"rescue"};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        args.push_back(drive);
        args.push_back(image);
        const ToolResult result = RunQivtool(args, Faulted(drive, c.Faults, dir.File("log")));
        std::string line = std::regex_replace(c.Line, std::regex("DRIVE"), drive);
        line = std::regex_replace(line, std::regex("IMAGE"), image);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_EQ(result.Stderr, "qivtool: " + line + "\n");
        EXPECT_EQ(result.Stdout, "");
        if (image == drive || !c.Image.empty()) {
            EXPECT_EQ(FirstDifference(ReadFile(image), image == drive ? c.Drive : c.Image), "");
        } else {
            EXPECT_FALSE(Exists(image));
        }
    }
}

// The cylinder of sectors 18 to 35 (9 to a track, two heads) never reads. A failed read ends with
// its sector, so the next try skips the one behind it, which has begun to pass under the head:
// in the first sector pass once two reads in a row have failed, in the retry pass at once, and the
// second head goes on where the first one left the disk turning.
TEST(QivtoolRescue, TheSectorsOfABadCylinderAreTriedEveryOtherOne) {
    TempDir dir;
    WriteFile(dir.File("drive.img"), MakeRawDisk(DiskSectors));
    std::vector<FaultRule> rules;
    for (int sector = 18; sector <= 35; ++sector) {
        rules.push_back({FaultOp::Read, sector, -1});
    }
    const ToolResult result = RunQivtool(
        {"rescue", "--json", "--retries", "2", dir.File("drive.img"), dir.File("disk.qiv")},
        Faulted(dir.File("drive.img"), rules, dir.File("log")));
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    ASSERT_EQ(Parsed(result.Stdout)["sectors_per_track"], 9);
    const std::vector<int> firstPass = {18, 19, 21, 23, 25, 20, 22, 24, 26, //
                                        28, 30, 32, 34, 27, 29, 31, 33, 35};
    const std::vector<int> retryPass = {18, 20, 22, 24, 26, 19, 21, 23, 25, //
                                        27, 29, 31, 33, 35, 28, 30, 32, 34};
    std::vector<int> expected = firstPass;
    expected.insert(expected.end(), retryPass.begin(), retryPass.end());
    EXPECT_EQ(AttemptedSectors(dir.File("log"), FaultOp::Read), expected);
}

// Sectors 77 and 78 never read, each failed read taking 0.3 s, so that the line is drawn after
// each: the failed track counts its 9 sectors bad at once, the first sector pass takes back those
// that read, and the percentage is of the sectors settled, the bad ones once their last try is
// made, not of those read.
TEST(QivtoolRescue, ProgressLineCountsFailuresAsTheyFailAndShowsTheSectorsSettled) {
    TempDir dir;
    WriteFile(dir.File("drive.img"), MakeRawDisk(DiskSectors));
    const std::map<std::string, std::string> env = FaultEnvironment(
        dir.File("drive.img"), {{FaultOp::Read, 77, -1, 300}, {FaultOp::Read, 78, -1, 300}}, "");
    std::map<std::string, std::string> all = {{"LD_PRELOAD", FaultLibraryPath()},
                                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
    all.insert(env.begin(), env.end());
    const PtyResult result = RunQivtoolOnPty(
        {"rescue", "--retries", "2", dir.File("drive.img"), dir.File("disk.qiv")}, all);
    EXPECT_EQ(result.ExitStatus, 1) << result.Bytes;
    // Each drawn over the line before it, after the failed read named.
    for (const char* line : {
             "\rpass 1 of 3 (tracks)   10.0%  good 72  bad 9  sector 72  elapsed ",
             "\rpass 2 of 3 (sectors)   99.4%  good 716  bad 4  sector 77  elapsed ",
             "\rpass 2 of 3 (sectors)   99.4%  good 716  bad 4  sector 78  elapsed ",
             "\rpass 3 of 3 (sectors)   99.8%  good 718  bad 2  sector 77  elapsed ",
         }) {
        EXPECT_NE(result.Bytes.find(line), std::string::npos) << line << "\n" << result.Bytes;
    }
    const std::string last = result.RowText(0);
    EXPECT_EQ(last.rfind("pass 3 of 3 (sectors)  100.0%  good 718  bad 2  sector 78  elapsed ", 0),
              0u)
        << last;
    EXPECT_NE(last.find("left 0:00"), std::string::npos) << last;
    EXPECT_EQ(result.RowText(1), "sectors 77 to 78 (records 78 to 79): not read");
}

// On a narrow terminal the line keeps to its row: the fields that matter least are left out, it
// never reaches the last column, and so every redraw lands on the same row instead of scrolling.
TEST(QivtoolRescue, ProgressLineFitsANarrowTerminal) {
    struct Case {
        int Columns;
        std::string Last; // the final line
    };
    const Case cases[] = {
        {40, "pass 4 of 4  100.0%  bad 1  left 0:00"},
        {24, "pass 4 of 4  100.0%"},
        {12, "pass 4 of 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Columns);
        TempDir dir;
        WriteFile(dir.File("drive.img"), MakeRawDisk(DiskSectors));
        const PtyResult result = RunQivtoolOnPty(
            {"rescue", "--retries", "3", dir.File("drive.img"), dir.File("disk.qiv")},
            {{"LD_PRELOAD", FaultLibraryPath()},
             {"ASAN_OPTIONS", "verify_asan_link_order=0"},
             {"QIV_FAULT_PATH", dir.File("drive.img")},
             {"QIV_FAULT_RULES", "read:77:-1"}},
            c.Columns);
        EXPECT_EQ(result.ExitStatus, 1) << result.Bytes;
        // Every drawing of the line, from its carriage return to its erase (the terminal turns
        // each line end into CR LF: those are no drawing).
        size_t drawn = 0;
        for (size_t at = result.Bytes.find('\r'); at != std::string::npos;
             at = result.Bytes.find('\r', at + 1)) {
            if (at + 1 < result.Bytes.size() && result.Bytes[at + 1] == '\n') {
                continue;
            }
            const size_t end = result.Bytes.find("\x1b[K", at);
            ASSERT_NE(end, std::string::npos) << result.Bytes.substr(at);
            EXPECT_LT(end - at - 1, static_cast<size_t>(c.Columns))
                << result.Bytes.substr(at, end - at);
            ++drawn;
        }
        EXPECT_GE(drawn, 2u);
        // One row for every drawing; the fault line after it (wrapped where it must be).
        EXPECT_EQ(result.RowText(0), c.Last);
        EXPECT_EQ(result.RowText(1).rfind("sector 77 (r", 0), 0u) << result.RowText(1);
    }
}

} // namespace
} // namespace qivtest
