// Every output qivtool writes follows the rules of the one staged output: through a link to where
// it leads, never over one of the command's inputs, never through a link to nothing, never over a
// NAME.part kept from before, never while another program writes the name; the track runs and
// the syncs reach the system (written down below the program by libqivtrace).
#include "fat_disks.h"
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qivtest {
namespace {

constexpr int Sectors = 720;

// A 360K disk whose boot sector gives 9 sectors a track and 2 heads.
std::string NineSectorTrackDisk() {
    std::string disk = MakeRawDisk(Sectors);
    disk[24] = 9;
    disk[26] = 2;
    return disk;
}

bool IsLink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

ToolOptions Traced(const std::string& drive, const std::string& log) {
    ToolOptions options;
    options.Env = TraceEnvironment(drive, log);
    options.Env["LD_PRELOAD"] = TraceLibraryPath();
    options.Env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    return options;
}

// The drive's reads after the first `skip`: every one a whole track of 9, in order.
void ExpectTrackReads(const std::vector<std::string>& trace, size_t skip) {
    long next = 0;
    size_t seen = 0;
    for (const TraceRequest& r : TraceRequests(trace)) {
        if (r.Direction != "read" || seen++ < skip) {
            continue;
        }
        EXPECT_EQ(r.First, next);
        EXPECT_EQ(r.Count, 9) << "the read of sector " << r.First;
        next = r.First + r.Count;
    }
    EXPECT_EQ(next, Sectors) << TraceText(trace);
}

TEST(QivtoolOutputs, PackWritesWhereALinkLeadsAndReadsTracks) {
    TempDir dir;
    const std::string disk = NineSectorTrackDisk();
    WriteFile(dir.File("disk.img"), disk);
    ASSERT_EQ(mkdir(dir.File("store").c_str(), 0755), 0);
    WriteFile(dir.File("store/kept.QIV"), "an older image");
    ASSERT_EQ(symlink("store/kept.QIV", dir.File("link.QIV").c_str()), 0);
    const ToolResult result = RunQivtool({"pack", dir.File("disk.img"), dir.File("link.QIV")},
                                         Traced(dir.File("disk.img"), dir.File("trace")));
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_TRUE(IsLink(dir.File("link.QIV")));
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("store/kept.QIV")), ExpectedImage(disk, Sectors)),
              "");
    const std::vector<std::string> trace = TraceLines(dir.File("trace"));
    ExpectTrackReads(trace, 1); // the boot sector first, alone
    const std::string part = dir.File("store/kept.QIV.part");
    const int synced = TracePlace(trace, "fsync " + part);
    const int renamed = TracePlace(trace, "rename " + part + " " + dir.File("store/kept.QIV"));
    EXPECT_GE(synced, 0) << TraceText(trace);
    EXPECT_LT(synced, renamed) << TraceText(trace);
    EXPECT_GT(TracePlace(trace, "fsync " + dir.File("store")), renamed) << TraceText(trace);
}

TEST(QivtoolOutputs, ExtractSyncsItsOutputBeforeTheRenameAndTheFolderAfter) {
    TempDir dir;
    WriteFile(dir.File("disk.qiv"), ExpectedImage(MakeRawDisk(50), 50));
    const ToolResult result = RunQivtool({"extract", dir.File("disk.qiv"), dir.File("disk.img")},
                                         Traced(dir.File("none"), dir.File("trace")));
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    const std::vector<std::string> trace = TraceLines(dir.File("trace"));
    const int synced = TracePlace(trace, "fsync " + dir.File("disk.img.part"));
    const int renamed =
        TracePlace(trace, "rename " + dir.File("disk.img.part") + " " + dir.File("disk.img"));
    EXPECT_GE(synced, 0) << TraceText(trace);
    EXPECT_LT(synced, renamed) << TraceText(trace);
    EXPECT_GT(TracePlace(trace, "fsync " + dir.Path()), renamed) << TraceText(trace);
}

TEST(QivtoolOutputs, CompareReadsTracks) {
    TempDir dir;
    const std::string disk = NineSectorTrackDisk();
    WriteFile(dir.File("disk.img"), disk);
    WriteFile(dir.File("disk.qiv"), ExpectedImage(disk, Sectors));
    const ToolResult result = RunQivtool({"compare", dir.File("disk.qiv"), dir.File("disk.img")},
                                         Traced(dir.File("disk.img"), dir.File("trace")));
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    ExpectTrackReads(TraceLines(dir.File("trace")), 1); // its first records first: no image
}

TEST(QivtoolOutputs, RescueSyncsTheImageItFills) {
    TempDir dir;
    WriteFile(dir.File("disk.img"), MakeRawDisk(60));
    const ToolResult result = RunQivtool(
        {"rescue", "--mapfile", dir.File("r.map"), dir.File("disk.img"), dir.File("r.qiv")},
        Traced(dir.File("disk.img"), dir.File("trace")));
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    const std::vector<std::string> trace = TraceLines(dir.File("trace"));
    EXPECT_GE(TracePlace(trace, "fdatasync " + dir.File("r.qiv")), 0) << TraceText(trace);
    EXPECT_GE(TracePlace(trace, "fsync " + dir.Path()), 0) << "the folder of the image made\n"
                                                           << TraceText(trace);
    // What the last read brought is durable before the mapfile that calls it finished is.
    int lastRead = -1;
    int lastMap = -1;
    for (int i = 0; i < static_cast<int>(trace.size()); ++i) {
        if (trace[i].rfind("read ", 0) == 0) {
            lastRead = i;
        }
        if (trace[i] == "rename " + dir.File("r.map.part") + " " + dir.File("r.map")) {
            lastMap = i;
        }
    }
    int synced = -1;
    for (int i = lastRead + 1; i < lastMap && synced < 0; ++i) {
        synced = trace[i] == "fdatasync " + dir.File("r.qiv") ? i : -1;
    }
    EXPECT_GE(lastRead, 0) << TraceText(trace);
    EXPECT_GT(synced, lastRead) << TraceText(trace);
}

// A rescue that finishes the NAME.part of a failed copy syncs it before it takes the name of the
// image it replaces, and syncs the folder after.
TEST(QivtoolOutputs, ARescueThatFinishesANamePartSyncsItBeforeItTakesTheName) {
    TempDir dir;
    const std::string raw = MakeRawDisk(60);
    WriteFile(dir.File("disk.img"), raw);
    WriteFile(dir.File("r.qiv"), ExpectedImage(MakeRawDisk(60, 512, -1, 3), 60));
    WriteFile(dir.File("r.qiv.part"), ExpectedImage(raw, 60).substr(0, 31 * 516));
    const ToolResult result = RunQivtool({"rescue", dir.File("disk.img"), dir.File("r.qiv")},
                                         Traced(dir.File("disk.img"), dir.File("trace")));
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("r.qiv")), ExpectedImage(raw, 60)), "");
    const std::vector<std::string> trace = TraceLines(dir.File("trace"));
    const int renamed =
        TracePlace(trace, "rename " + dir.File("r.qiv.part") + " " + dir.File("r.qiv"));
    int synced = -1;
    for (int i = 0; i < renamed; ++i) {
        synced = trace[i] == "fdatasync " + dir.File("r.qiv.part") ? i : synced;
    }
    int lastRead = -1;
    for (int i = 0; i < static_cast<int>(trace.size()); ++i) {
        lastRead = trace[i].rfind("read ", 0) == 0 ? i : lastRead;
    }
    EXPECT_GT(synced, lastRead) << TraceText(trace);
    EXPECT_LT(synced, renamed) << TraceText(trace);
    EXPECT_GT(TracePlace(trace, "fsync " + dir.Path()), renamed) << TraceText(trace);
}

// A boot sector that counts another disk than --sectors gives is not this disk's: the rescue
// reads the tracks of the format of the count it was given, 9 sectors for 720, never the 18 the
// boot sector claims.
TEST(QivtoolOutputs, ARescueOfAGivenCountTakesNoGeometryFromAnotherCountsBootSector) {
    TempDir dir;
    std::string disk = MakeRawDisk(Sectors, 512, 2880);
    disk[24] = 18;
    disk[25] = 0;
    disk[26] = 2;
    disk[27] = 0;
    WriteFile(dir.File("disk.img"), disk);
    const ToolResult result = RunQivtool(
        {"rescue", "--sectors", std::to_string(Sectors), dir.File("disk.img"), dir.File("r.qiv")},
        Traced(dir.File("disk.img"), dir.File("trace")));
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    ExpectTrackReads(TraceLines(dir.File("trace")), 1);
}

// No output is ever one of the command's inputs: the drive, the image, the raw disk.
TEST(QivtoolOutputs, NoOutputIsAnInputOfTheSameCommand) {
    TempDir dir;
    const std::string raw = MakeRawDisk(50);
    const std::string image = ExpectedImage(raw, 50);
    // A FAT floppy with README.TXT and DATA.BIN on it, raw and as an image; get --all into the
    // folder that holds the image under the name of one of its files.
    MakeFat12Disk(dir.File("f.img"), 360);
    const std::string fat = ReadFile(dir.File("f.img"));
    ASSERT_EQ(mkdir(dir.File("all").c_str(), 0755), 0);
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Input;   // must be unchanged
        std::string Refused; // the name the complaint starts with
        std::string Reason;
    };
    const Case cases[] = {
        {"PackOverItsRawDisk",
         {"pack", dir.File("d.img"), dir.File("d.img")},
         dir.File("d.img"),
         dir.File("d.img"),
         "is " + dir.File("d.img") + ", an input of this command"},
        {"ExtractOverItsImage",
         {"extract", dir.File("x.qiv"), dir.File("x.qiv")},
         dir.File("x.qiv"),
         dir.File("x.qiv"),
         "is " + dir.File("x.qiv") + ", an input of this command"},
        {"MapfileOverTheDrive",
         {"rescue", "--mapfile", dir.File("d.img"), dir.File("d.img"), dir.File("a.qiv")},
         dir.File("d.img"),
         dir.File("d.img"),
         "is " + dir.File("d.img") + ", an input"},
        {"MapfileOverTheImage",
         {"rescue", "--mapfile", dir.File("x.qiv"), dir.File("d.img"), dir.File("x.qiv")},
         dir.File("x.qiv"),
         dir.File("x.qiv"),
         "is " + dir.File("x.qiv") + ", an input"},
        {"MapfileOverThePartTheRescueFinishes",
         {"rescue", "--mapfile", dir.File("k.qiv.part"), dir.File("d.img"), dir.File("k.qiv")},
         dir.File("k.qiv.part"),
         dir.File("k.qiv.part"),
         "is " + dir.File("k.qiv.part") + ", an input"},
        {"GetOverItsImage",
         {"get", dir.File("f.qiv"), "DATA.BIN", dir.File("f.qiv")},
         dir.File("f.qiv"),
         dir.File("f.qiv"),
         "is " + dir.File("f.qiv") + ", an input of this command"},
        {"GetOverItsDrive",
         {"get", dir.File("f.img"), "/readme.txt", dir.File("f.img")},
         dir.File("f.img"),
         dir.File("f.img"),
         "is " + dir.File("f.img") + ", an input of this command"},
        {"GetAllOverItsImage",
         {"get", dir.File("all/README.TXT"), "--all", dir.File("all")},
         dir.File("all/README.TXT"),
         dir.File("all/README.TXT"),
         "is " + dir.File("all/README.TXT") + ", an input of this command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(dir.File("d.img"), raw);
        WriteFile(dir.File("x.qiv"), image);
        WriteFile(dir.File("k.qiv.part"), image); // what a /DF that did not finish kept
        WriteFile(dir.File("f.img"), fat);
        WriteFile(dir.File("f.qiv"), ExpectedImage(fat, 720));
        WriteFile(dir.File("all/README.TXT"), ExpectedImage(fat, 720));
        const std::string before = ReadFile(c.Input);
        const ToolResult result = RunQivtool(c.Args);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_EQ(result.Stderr.rfind("qivtool: " + c.Refused + ": " + c.Reason, 0), 0u)
            << result.Stderr;
        EXPECT_EQ(FirstDifference(ReadFile(c.Input), before), "");
        EXPECT_FALSE(Exists(dir.File("a.qiv")));
    }
}

// `qivtool extract IMAGE -`, `get IMAGE FILE -` and `pack RAW -` with standard output onto what
// they read (`1<>IMAGE`, `>>IMAGE`, through another name of it, through a loop device over it)
// would write over their input, as `cat x >>x` would: refused before anything is written, as cat
// refuses it. Standard output onto another file takes the disk.
TEST(QivtoolOutputs, StandardOutputIsNeverAnInputOfTheSameCommand) {
    TempDir dir;
    const std::string raw = MakeRawDisk(50);
    const std::string image = ExpectedImage(raw, 50);
    MakeFat12Disk(dir.File("f.img"), 360);
    const std::string fat = ReadFile(dir.File("f.img"));
    ASSERT_EQ(symlink(dir.File("x.qiv").c_str(), dir.File("other-name.qiv").c_str()), 0);
    std::string whyNot;
    WriteFile(dir.File("x.qiv"), image);
    std::optional<LoopDevice> loop = LoopDevice::Attach(dir.File("x.qiv"), false, &whyNot);
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Onto;
        int Flags;
        std::string Input; // as the command names it
    };
    std::vector<Case> cases = {
        {"ExtractOntoItsImage",
         {"extract", dir.File("x.qiv"), "-"},
         dir.File("x.qiv"),
         O_RDWR,
         dir.File("x.qiv")},
        {"ExtractAppendedToItsImage",
         {"extract", dir.File("x.qiv"), "-"},
         dir.File("x.qiv"),
         O_WRONLY | O_APPEND,
         dir.File("x.qiv")},
        {"ExtractOfALinkOntoWhereItLeads",
         {"extract", dir.File("other-name.qiv"), "-"},
         dir.File("x.qiv"),
         O_RDWR,
         dir.File("other-name.qiv")},
        {"GetOntoItsDrive",
         {"get", dir.File("f.img"), "DATA.BIN", "-"},
         dir.File("f.img"),
         O_RDWR,
         dir.File("f.img")},
        {"PackOntoItsRawDisk",
         {"pack", dir.File("d.img"), "-"},
         dir.File("d.img"),
         O_RDWR,
         dir.File("d.img")},
        {"GetAppendedToItsImage",
         {"get", dir.File("f.qiv"), "DATA.BIN", "-"},
         dir.File("f.qiv"),
         O_WRONLY | O_APPEND,
         dir.File("f.qiv")},
    };
    if (loop) {
        cases.push_back({"ExtractOntoALoopDeviceOverItsImage",
                         {"extract", dir.File("x.qiv"), "-"},
                         loop->Path(),
                         O_WRONLY,
                         dir.File("x.qiv")});
    } else {
        std::cout << "no loop device here (" << whyNot << "): that case is left out\n";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(dir.File("x.qiv"), image);
        WriteFile(dir.File("d.img"), raw);
        WriteFile(dir.File("f.img"), fat);
        WriteFile(dir.File("f.qiv"), ExpectedImage(fat, 720));
        const std::string before = ReadFile(c.Onto);
        ToolOptions options;
        options.StdoutOnto = c.Onto;
        options.StdoutFlags = c.Flags;
        const ToolResult result = RunQivtool(c.Args, options);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_EQ(result.Stderr, "qivtool: standard output: is " + c.Input +
                                     ", an input of this command; the output must be another "
                                     "file\n");
        EXPECT_EQ(FirstDifference(ReadFile(c.Onto), before), "");
    }
    ToolOptions elsewhere;
    elsewhere.StdoutOnto = dir.File("raw.img");
    elsewhere.StdoutFlags = O_WRONLY | O_CREAT | O_TRUNC;
    const ToolResult result = RunQivtool({"extract", dir.File("x.qiv"), "-"}, elsewhere);
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("raw.img")), raw), "");
}

// A NAME.part planted beside an output (a link to someone else's file, say) is never opened: the
// command is refused and the file it leads to keeps its bytes.
TEST(QivtoolOutputs, APlantedPartIsNeverFollowed) {
    TempDir dir;
    WriteFile(dir.File("d.img"), MakeRawDisk(50));
    WriteFile(dir.File("x.qiv"), ExpectedImage(MakeRawDisk(50), 50));
    WriteFile(dir.File("victim"), "root:x:0:0");
    MakeFat12Disk(dir.File("f.img"), 360);
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Part;
    };
    const Case cases[] = {
        {"Mapfile",
         {"rescue", "--mapfile", dir.File("m.map"), dir.File("d.img"), dir.File("r.qiv")},
         dir.File("m.map.part")},
        {"Extract", {"extract", dir.File("x.qiv"), dir.File("e.img")}, dir.File("e.img.part")},
        {"Pack", {"pack", dir.File("d.img"), dir.File("p.qiv")}, dir.File("p.qiv.part")},
        {"Get", {"get", dir.File("f.img"), "DATA.BIN", dir.File("g.bin")}, dir.File("g.bin.part")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(symlink(dir.File("victim").c_str(), c.Part.c_str()), 0);
        const ToolResult result = RunQivtool(c.Args);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_NE(result.Stderr.find(c.Part + ": is there already, kept from a run that did not "
                                              "finish; remove it to go on"),
                  std::string::npos)
            << result.Stderr;
        EXPECT_EQ(ReadFile(dir.File("victim")), "root:x:0:0");
        EXPECT_TRUE(IsLink(c.Part));
    }
    EXPECT_FALSE(Exists(dir.File("r.qiv"))) << "a refused rescue leaves no file behind";
}

TEST(QivtoolOutputs, ALinkToNothingIsNeverWrittenThrough) {
    TempDir dir;
    WriteFile(dir.File("d.img"), MakeRawDisk(50));
    ASSERT_EQ(symlink(dir.File("elsewhere/target").c_str(), dir.File("l.qiv").c_str()), 0);
    MakeFat12Disk(dir.File("f.img"), 360);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"pack", dir.File("d.img"), dir.File("l.qiv")},
          {"rescue", dir.File("d.img"), dir.File("l.qiv")},
          {"get", dir.File("f.img"), "README.TXT", dir.File("l.qiv")}}) {
        SCOPED_TRACE(args[0]);
        const ToolResult result = RunQivtool(args);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_NE(result.Stderr.find("a symbolic link that leads nowhere"), std::string::npos)
            << result.Stderr;
        EXPECT_FALSE(Exists(dir.File("elsewhere")));
        EXPECT_TRUE(IsLink(dir.File("l.qiv")));
    }
}

// pack claims its output as diskqiv /DF does: while another program writes the name, pack is
// refused, and the other's work stays as it is.
TEST(QivtoolOutputs, PackIsRefusedWhileAnotherProgramWritesTheName) {
    TempDir dir;
    WriteFile(dir.File("d.img"), MakeRawDisk(50));
    WriteFile(dir.File("p.qiv.part"), "a copy under way");
    const int holder = open(dir.File("p.qiv.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const ToolResult result = RunQivtool({"pack", dir.File("d.img"), dir.File("p.qiv")});
    close(holder);
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(result.Stderr, "qivtool: " + dir.File("p.qiv") +
                                 ": being written by another program; try again when it has "
                                 "ended\n");
    EXPECT_EQ(ReadFile(dir.File("p.qiv.part")), "a copy under way");
    EXPECT_FALSE(Exists(dir.File("p.qiv")));
}

// files and get read a drive as the copies do, the boot sector alone and then whole tracks (of 9:
// the boot sector's, on a 720K floppy); get syncs each file before its rename and the folder
// after.
TEST(QivtoolOutputs, FilesAndGetReadTracksAndGetSyncsEachFile) {
    TempDir dir;
    const std::string disk = dir.File("disk.img");
    MakeFat12Disk(disk, 720);
    const std::string out = dir.File("out");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"files", disk}, {"get", disk, "--all", out}}) {
        SCOPED_TRACE(args[0]);
        const std::string log = dir.File(args[0] + ".trace");
        const ToolResult result = RunQivtool(args, Traced(disk, log));
        ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
        const std::vector<std::string> trace = TraceLines(log);
        const std::vector<TraceRequest> reads = TraceRequests(trace);
        ASSERT_GE(reads.size(), 3u) << TraceText(trace);
        EXPECT_EQ(reads[0].First, 0);
        EXPECT_EQ(reads[0].Count, 1);
        for (size_t k = 1; k < reads.size(); ++k) {
            EXPECT_EQ(reads[k].Direction, "read");
            EXPECT_EQ(reads[k].First % 9, 0) << TraceText(trace);
            EXPECT_EQ(reads[k].Count, 9) << TraceText(trace);
        }
        if (args[0] != "get") {
            continue;
        }
        for (const char* name : {"README.TXT", "DATA.BIN", "EMPTY.DAT"}) {
            const std::string file = out + "/" + name;
            const int synced = TracePlace(trace, "fsync " + file + ".part");
            const int renamed = TracePlace(trace, "rename " + file + ".part " + file);
            EXPECT_GE(synced, 0) << name << "\n" << TraceText(trace);
            EXPECT_LT(synced, renamed) << name << "\n" << TraceText(trace);
            const auto folderSynced =
                std::find(trace.begin() + std::max(renamed, 0), trace.end(), "fsync " + out);
            EXPECT_NE(folderSynced, trace.end()) << name << "\n" << TraceText(trace);
        }
    }
}

// Ctrl-C while get copies a slow drive's files: it ends as the signal asks, through its own
// handling of it, and leaves no NAME.part; every file it had written is whole.
TEST(QivtoolOutputs, AnInterruptedGetLeavesOnlyWholeFiles) {
    MtoolsEnvironment environment;
    TempDir dir;
    const std::string disk = dir.File("disk.img");
    MakeMtoolsDisk(disk, 1440, 12);
    const std::map<std::string, TreeNode> whole = McopyTree(disk, dir.File("theirs"));

    ToolOptions slow;
    slow.Env = WithFaultLibrary(SlowDriveEnvironment(disk, 150000));
    const std::string out = dir.File("out");
    Background child = StartQivtool({"get", disk, "--all", out}, slow, dir.File("output"));
    // The folder is made once the disk has been listed; its files come a track a request after.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(std::filesystem::exists(out)) << ReadFile(dir.File("output"));
    kill(child.Pid, SIGINT);
    EXPECT_EQ(child.Wait(), 128 + SIGINT) << ReadFile(dir.File("output"));
    EXPECT_FALSE(child.EndedBySignal) << "the signal was not handled";
    const std::map<std::string, TreeNode> written = ReadTree(out);
    size_t files = 0;
    for (const auto& [path, node] : written) {
        EXPECT_FALSE(path.ends_with(".part")) << path;
        ASSERT_EQ(whole.count(path), 1u) << path;
        EXPECT_EQ(node.Folder, whole.at(path).Folder) << path;
        if (!node.Folder) {
            ++files;
            EXPECT_EQ(node, whole.at(path)) << path;
        }
    }
    size_t all = 0;
    for (const auto& [path, node] : whole) {
        all += node.Folder ? 0 : 1;
    }
    EXPECT_LT(files, all) << "get ended before the signal came:\n" << DescribeTree(written);
}

// A file that appears under the name while get writes it (another program, another get) is kept:
// the rename into place never replaces what is there unless --overwrite was given.
TEST(QivtoolOutputs, AFileThatAppearsWhileGetWritesIsNotReplaced) {
    MtoolsEnvironment environment;
    TempDir dir;
    const std::string disk = dir.File("disk.img");
    MakeMtoolsDisk(disk, 1440, 12);
    ToolOptions slow;
    slow.Env = WithFaultLibrary(SlowDriveEnvironment(disk, 250000));
    const std::string out = dir.File("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    Background child = StartQivtool({"get", disk, "FRAG.BIN", out}, slow, dir.File("output"));
    // NAME.part is there from before the file's first sector is read until its last is in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(out + "/FRAG.BIN.part") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    WriteFile(out + "/FRAG.BIN", "appeared meanwhile");
    EXPECT_EQ(child.Wait(), 1) << ReadFile(dir.File("output"));
    EXPECT_EQ(ReadFile(out + "/FRAG.BIN"), "appeared meanwhile");
    EXPECT_EQ(DirectoryEntries(out), std::vector<std::string>{"FRAG.BIN"});
    EXPECT_NE(ReadFile(dir.File("output")).find(out + "/FRAG.BIN: File exists"), std::string::npos)
        << ReadFile(dir.File("output"));
}

// Started with descriptors 0 and 2 (or all three) closed, qivtool never takes their numbers for a
// drive or an image: what it says while the image is open goes nowhere, not into the image's
// header. (The drive is opened before the image, twice with its claim: with all three closed the
// image would take number 2.)
TEST(QivtoolOutputs, ClosedStandardDescriptorsNeverBecomeTheImage) {
    for (const bool outputToo : {false, true}) {
        SCOPED_TRACE(outputToo ? "0, 1 and 2 closed" : "0 and 2 closed");
        TempDir dir;
        const std::string raw = MakeRawDisk(Sectors);
        // A drive that holds fewer sectors than the disk: the rescue says so while the image is
        // open.
        WriteFile(dir.File("d.img"), raw.substr(0, 700 * 512));
        std::string image = ExpectedImage(raw, Sectors);
        // Sector 3 not read yet: the rescue reads it, and the image is then the whole disk's.
        std::string placeholder(ImageRecordBytes, '\0');
        placeholder.replace(0, 4, "\xFF\xFF\xFF\xFF");
        const std::string whole = image;
        image.replace(4 * ImageRecordBytes, ImageRecordBytes, placeholder);
        WriteFile(dir.File("o.qiv"), image);
        ToolOptions options;
        options.CloseInputAndError = true;
        options.CloseOutputToo = outputToo;
        const ToolResult result =
            RunQivtool({"rescue", dir.File("d.img"), dir.File("o.qiv")}, options);
        EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
        EXPECT_EQ(FirstDifference(ReadFile(dir.File("o.qiv")), whole), "");
    }
}

} // namespace
} // namespace qivtest
