// Faults of an output that Linux cannot make on demand, injected below the programs: a sync of
// NAME.part that fails (a write-back error), a file swapped in at NAME.part meanwhile, and a link
// or a file planted at a name between the program's look at it and its open.
#include "fat_disks.h"
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qivtest {
namespace {

constexpr int Sectors = 50;

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

ToolOptions Preloaded(const std::string& library, std::map<std::string, std::string> environment) {
    ToolOptions options;
    options.Env = std::move(environment);
    options.Env["LD_PRELOAD"] = library;
    options.Env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    return options;
}

// A failed sync is final: what was written may never reach the disk, so it never goes under the
// name. diskqiv keeps what it read in NAME.part, for the rescue that finishes it, without a count,
// and ends with the failure code of EIO; qivtool's outputs are made again from their inputs, so
// NAME.part goes.
TEST(OutputFaults, AFailedSyncOfAnOutputNeverReachesItsName) {
    TempDir dir;
    const std::string raw = MakeRawDisk(Sectors);
    WriteFile(dir.File("d.img"), raw);
    WriteFile(dir.File("x.qiv"), ExpectedImage(raw, Sectors));
    MakeFat12Disk(dir.File("f.img"), 360);
    struct Case {
        const char* Name;
        std::vector<std::string> Args; // qivtool's; empty: diskqiv /A /DF b
        std::string Output;
        std::string Before; // what the name holds before; empty: nothing
        int Status;
        bool PartKept;
    };
    const Case cases[] = {
        {"DiskToFile", {}, dir.File("b.QIV"), "the old image", 162, true},
        {"Pack",
         {"pack", dir.File("d.img"), dir.File("p.qiv")},
         dir.File("p.qiv"),
         "old p",
         1,
         false},
        {"Extract",
         {"extract", dir.File("x.qiv"), dir.File("e.img")},
         dir.File("e.img"),
         "old e",
         1,
         false},
        {"Get",
         {"get", dir.File("f.img"), "DATA.BIN", dir.File("g.bin")},
         dir.File("g.bin"),
         "",
         1,
         false},
        {"Mapfile",
         {"rescue", "--mapfile", dir.File("m.map"), dir.File("d.img"), dir.File("r.qiv")},
         dir.File("m.map"),
         "# the map of an earlier rescue\n",
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string part = c.Output + ".part";
        if (!c.Before.empty()) {
            WriteFile(c.Output, c.Before);
        }
        ToolOptions options = Preloaded(FaultLibraryPath(), FailingSyncEnvironment(part));
        // diskqiv answers its question before it replaces the image with /Y.
        const ToolResult result =
            c.Args.empty() ? RunQivDiskToFileWith(dir.File("d.img"), dir.File("b"), options, true)
                           : RunQivtool(c.Args, options);
        EXPECT_EQ(result.ExitStatus, c.Status) << Describe(result);
        EXPECT_NE(result.Stderr.find(c.Output + ": Input/output error"), std::string::npos)
            << result.Stderr;
        if (c.Before.empty()) {
            EXPECT_FALSE(Exists(c.Output));
        } else {
            EXPECT_EQ(ReadFile(c.Output), c.Before);
        }
        EXPECT_EQ(Exists(part), c.PartKept);
        if (c.PartKept && Exists(part)) {
            // Every sector read is in it, but the sync that failed proves none of them on the
            // disk: its header gives no count, and the rescue reads them all again.
            std::string uncounted = ExpectedImage(raw, Sectors);
            uncounted.replace(0, 4, std::string(4, '\0'));
            EXPECT_EQ(FirstDifference(ReadFile(part), uncounted), "");
            EXPECT_NE(result.Stderr.find("kept in " + part), std::string::npos) << result.Stderr;
        }
    }
}

// An output that failed removes its NAME.part only while that is still the file it made: a file
// another program put at that name meanwhile stays, and the name keeps what it held.
TEST(OutputFaults, AFileSwappedInAtTheWorkNameIsNeverRemoved) {
    TempDir dir;
    const std::string raw = MakeRawDisk(Sectors);
    WriteFile(dir.File("d.img"), raw);
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string Output;
    };
    const Case cases[] = {
        {"Pack", {"pack", dir.File("d.img"), dir.File("p.qiv")}, dir.File("p.qiv")},
        {"Mapfile",
         {"rescue", "--mapfile", dir.File("m.map"), dir.File("d.img"), dir.File("r.qiv")},
         dir.File("m.map")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string part = c.Output + ".part";
        WriteFile(c.Output, "what the name held");
        WriteFile(dir.File("theirs"), "another program's file");
        const ToolResult result =
            RunQivtool(c.Args, Preloaded(FaultLibraryPath(),
                                         FailingSyncEnvironment(part, dir.File("theirs"))));
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_FALSE(Exists(dir.File("theirs"))) << "the file was never swapped in";
        EXPECT_EQ(ReadFile(part), "another program's file");
        EXPECT_EQ(ReadFile(c.Output), "what the name held");
        unlink(part.c_str());
    }
}

// Between the look at a name and the open of it, another program puts a link to someone else's
// file there, or a file of its own: the rescue's image made new (O_EXCL), the rescue's existing
// image opened (O_NOFOLLOW), a NAME.part made new. Neither is ever written: the command fails, and
// the file planted or the file the link leads to keeps its bytes.
TEST(OutputFaults, ANamePlantedBeforeTheOpenIsNeverWritten) {
    TempDir dir;
    const std::string raw = MakeRawDisk(Sectors);
    WriteFile(dir.File("d.img"), raw);
    const std::string victim = dir.File("victim");
    struct Case {
        const char* Name;
        std::vector<std::string> Args;
        std::string At;
        bool Link;          // a link to the victim; else a file of its own
        std::string Before; // what the name holds before the plant; empty: nothing
    };
    const Case cases[] = {
        {"NewImageOfARescue",
         {"rescue", dir.File("d.img"), dir.File("new.qiv")},
         dir.File("new.qiv"),
         false,
         ""},
        {"ExistingImageOfARescue",
         {"rescue", dir.File("d.img"), dir.File("old.qiv")},
         dir.File("old.qiv"),
         true,
         ExpectedImage(raw, Sectors)},
        {"WorkFileOfAPack",
         {"pack", dir.File("d.img"), dir.File("p.qiv")},
         dir.File("p.qiv.part"),
         true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(victim, "someone else's file");
        if (!c.Before.empty()) {
            WriteFile(c.At, c.Before);
        }
        const std::string planted = "a file planted there";
        const ToolResult result = RunQivtool(
            c.Args, Preloaded(PlantLibraryPath(), c.Link ? PlantLinkEnvironment(c.At, victim)
                                                         : PlantFileEnvironment(c.At, planted)));
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        if (c.Link) {
            struct stat info;
            EXPECT_TRUE(lstat(c.At.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                << "nothing was planted";
            EXPECT_EQ(ReadFile(victim), "someone else's file");
        } else {
            EXPECT_EQ(ReadFile(c.At), planted);
        }
        unlink(c.At.c_str());
    }
}

} // namespace
} // namespace qivtest
