// Every output qivtool writes follows the rules of the one staged output: through a link to where
// it leads, never over one of the command's inputs, never through a link to nothing, never over a
// NAME.part kept from before, never while another program writes the name; the track runs and
// the syncs reach the system (written down below the program by libqivtrace).
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
    ExpectTrackReads(TraceLines(dir.File("trace")), 0);
}

TEST(QivtoolOutputs, RescueSyncsTheImageItFills) {
    TempDir dir;
    WriteFile(dir.File("disk.img"), MakeRawDisk(60));
    const ToolResult result = RunQivtool({"rescue", dir.File("disk.img"), dir.File("r.qiv")},
                                         Traced(dir.File("disk.img"), dir.File("trace")));
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    const std::vector<std::string> trace = TraceLines(dir.File("trace"));
    EXPECT_GE(TracePlace(trace, "fdatasync " + dir.File("r.qiv")), 0) << TraceText(trace);
}

// No output is ever one of the command's inputs: the drive, the image, the raw disk.
TEST(QivtoolOutputs, NoOutputIsAnInputOfTheSameCommand) {
    TempDir dir;
    const std::string raw = MakeRawDisk(50);
    const std::string image = ExpectedImage(raw, 50);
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(dir.File("d.img"), raw);
        WriteFile(dir.File("x.qiv"), image);
        const std::string before = ReadFile(c.Input);
        const ToolResult result = RunQivtool(c.Args);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_EQ(result.Stderr.rfind("qivtool: " + c.Refused + ": " + c.Reason, 0), 0u)
            << result.Stderr;
        EXPECT_EQ(ReadFile(c.Input), before);
        EXPECT_FALSE(Exists(dir.File("a.qiv")));
    }
}

// A NAME.part planted beside an output (a link to someone else's file, say) is never opened: the
// command is refused and the file it leads to keeps its bytes.
TEST(QivtoolOutputs, APlantedPartIsNeverFollowed) {
    TempDir dir;
    WriteFile(dir.File("d.img"), MakeRawDisk(50));
    WriteFile(dir.File("x.qiv"), ExpectedImage(MakeRawDisk(50), 50));
    WriteFile(dir.File("victim"), "root:x:0:0");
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
    for (const char* subcommand : {"pack", "rescue"}) {
        SCOPED_TRACE(subcommand);
        const ToolResult result = RunQivtool({subcommand, dir.File("d.img"), dir.File("l.qiv")});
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

// Started with descriptors 0 and 2 closed, qivtool never takes their numbers for a drive or an
// image: what it says while the image is open goes nowhere, not into the image's header.
TEST(QivtoolOutputs, ClosedStandardDescriptorsNeverBecomeTheImage) {
    TempDir dir;
    const std::string raw = MakeRawDisk(Sectors);
    // A drive that holds fewer sectors than the disk: the rescue says so while the image is open.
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
    const ToolResult result = RunQivtool({"rescue", dir.File("d.img"), dir.File("o.qiv")}, options);
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("o.qiv")), whole), "");
}

} // namespace
} // namespace qivtest
