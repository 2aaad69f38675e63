// batch on the binary, over a drive that is a regular file: the test puts each disk in as the
// batch asks for it, by renaming the next raw disk over the drive's name (a new file under the
// name: the medium changed), and holds the bag to RFC 8493 with the tests' validator after every
// disk, the images to the disks, the records to sha256sum, and a batch killed at random moments to
// a valid bag of the disks it finished and the image of the disk in hand, which a rescue goes on
// with.
#include "dfxml_tree.h"
#include "faultlib/fault_control.h"
#include "fixtures/bag_validator.h"
#include "fixtures/child_command.h"
#include "fixtures/disks.h"
#include "harness/qiv_run.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qivtest {
namespace {

using namespace std::chrono_literals;

std::string Sum(const std::string& path) {
    const CommandResult result = RunCommand({"sha256sum", path});
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    return result.Output.substr(0, result.Output.find(' '));
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// A batch in the background, its keys on a pipe, both its streams in one file.
class BoxRun {
  public:
    BoxRun(const TempDir& dir, std::vector<std::string> extra = {}, ToolOptions options = {})
        : dir_(dir) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        keys_ = fds[1];
        options.InputDescriptor = fds[0];
        std::vector<std::string> args = {"batch", dir.File("drive"), dir.File("box")};
        args.insert(args.end(), extra.begin(), extra.end());
        child_ = StartQivtool(args, options, dir.File("out"));
        close(fds[0]);
    }
    ~BoxRun() {
        if (keys_ >= 0) {
            close(keys_);
        }
        if (!ended_) {
            kill(child_.Pid, SIGKILL);
            child_.Wait();
        }
    }
    // What it wrote so far; nothing before the child has made its output file.
    std::string Output() const {
        return Exists(dir_.File("out")) ? ReadFile(dir_.File("out")) : std::string();
    }
    // True once the output holds `text`; false after a generous while.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 60s) const {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (Output().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void Insert(const std::string& raw) const {
        WriteFile(dir_.File("drive.next"), raw);
        ASSERT_EQ(rename(dir_.File("drive.next").c_str(), dir_.File("drive").c_str()), 0);
    }
    void Key(char key) const { ASSERT_EQ(write(keys_, &key, 1), 1); }
    int Pid() const { return child_.Pid; }
    int End() {
        ended_ = true;
        return child_.WaitAtMost(120s);
    }

  private:
    const TempDir& dir_;
    int keys_ = -1;
    Background child_;
    bool ended_ = false;
};

std::string Problems(const std::string& box) {
    std::string text;
    for (const std::string& problem : BagProblems(box)) {
        text += problem + "\n";
    }
    return text;
}

std::string FatDisk(const TempDir& dir, int kilobytes) {
    const std::string path = dir.File("fat" + std::to_string(kilobytes) + ".img");
    MakeFat12Disk(path, kilobytes);
    return ReadFile(path);
}

// Three disks and the first again: each goes in when asked, the bag is valid after each, the
// same disk a second time is noticed and, answered no, left out; q ends the box.
TEST(Batch, ABoxOfDisksIsAValidBagAfterEveryDisk) {
    TempDir dir;
    const std::string fat = FatDisk(dir, 1440);
    const std::string raw = MakeRawDisk(720, 512, -1, 7); // no FAT file system on it
    const std::string small = FatDisk(dir, 720);
    const std::string box = dir.File("box");
    BoxRun run(dir);
    struct Disk {
        const std::string* Bytes;
        const char* Line; // what the batch says of it
        bool Same;        // the first disk again: asked, answered no
    };
    const Disk disks[] = {
        {&fat, "disk 1: DISK-0001.QIV: 1.44M, 0 of 2880 sectors lost, ", false},
        {&raw, "disk 2: DISK-0002.QIV: 360K, 0 of 720 sectors lost, no FAT file system", false},
        {&fat, "disk 3: not kept, the same as DISK-0001.QIV: 1.44M, ", true},
        {&small, "disk 3: DISK-0003.QIV: 720K, 0 of 1440 sectors lost, ", false},
    };
    int asked = 1;
    for (const Disk& disk : disks) {
        ASSERT_TRUE(run.WaitFor("insert disk " + std::to_string(asked) + ", or press q"))
            << run.Output();
        run.Insert(*disk.Bytes);
        if (disk.Same) {
            ASSERT_TRUE(run.WaitFor("keep it too? (y/N)")) << run.Output();
            run.Key('n');
        }
        ASSERT_TRUE(run.WaitFor(disk.Line)) << run.Output();
        EXPECT_EQ(Problems(box), "") << "after: " << disk.Line;
        asked += disk.Same ? 0 : 1;
    }
    ASSERT_TRUE(run.WaitFor("insert disk 4, or press q")) << run.Output();
    run.Key('q');
    EXPECT_EQ(run.End(), 0) << run.Output();
    EXPECT_EQ(Problems(box), "");

    EXPECT_EQ(
        DirectoryEntries(box + "/data"),
        (std::vector<std::string>{"DISK-0001.QIV", "DISK-0001.QIV.dfxml", "DISK-0002.QIV",
                                  "DISK-0002.QIV.dfxml", "DISK-0003.QIV", "DISK-0003.QIV.dfxml"}));
    EXPECT_EQ(DirectoryEntries(box + "/work"), std::vector<std::string>{});
    const std::string* kept[] = {&fat, &raw, &small};
    for (int k = 0; k < 3; ++k) {
        const std::string image = box + "/data/DISK-000" + std::to_string(k + 1) + ".QIV";
        const int32_t count = static_cast<int32_t>(kept[k]->size() / 512);
        EXPECT_EQ(FirstDifference(ReadFile(image), ExpectedImage(*kept[k], count)), "") << image;
        WriteFile(dir.File("raw"), *kept[k]);
        std::string why;
        const auto record = ParseXml(ReadFile(image + ".dfxml"), why);
        ASSERT_NE(record, nullptr) << why;
        const XmlElement* source = record->Child("source");
        ASSERT_NE(source, nullptr);
        std::string sha256;
        for (const XmlElement* digest : source->All("hashdigest")) {
            if (digest->Attributes.count("type") != 0 &&
                digest->Attributes.at("type") == "sha256") {
                sha256 = digest->Text;
            }
        }
        EXPECT_EQ(sha256, Sum(dir.File("raw"))) << image;
        EXPECT_NE(run.Output().find("SHA-256 " + sha256), std::string::npos);
    }
    const std::string summary = ReadFile(box + "/summary.csv");
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 5) << summary;
    EXPECT_NE(summary.find("\n3,,not kept: the same as DISK-0001.QIV,1.44M,"), std::string::npos)
        << summary;

    // A second run goes on with the box: the next number, the disks before remembered.
    BoxRun again(dir, {"--count", "1", "--json"});
    ASSERT_TRUE(again.WaitFor("insert disk 4, or press q")) << again.Output();
    again.Insert(MakeRawDisk(720, 512, -1, 8));
    EXPECT_EQ(again.End(), 0) << again.Output();
    EXPECT_NE(again.Output().find("\"image\": \"DISK-0004.QIV\""), std::string::npos)
        << again.Output();
    EXPECT_EQ(Problems(box), "");
    const std::string longer = ReadFile(box + "/summary.csv");
    EXPECT_EQ(longer.rfind(summary, 0), 0u) << longer;
    EXPECT_EQ(std::count(longer.begin(), longer.end(), '\n'), 6) << longer;
}

// What a batch does not take: a folder that is no bag, a bag whose manifest lists a file it lost,
// a second batch on a folder one fills now.
TEST(Batch, RefusesAFolderItCannotKeepABagIn) {
    TempDir dir;
    WriteFile(dir.File("drive"), MakeRawDisk(720));
    ASSERT_EQ(mkdir(dir.File("notabag").c_str(), 0777), 0);
    WriteFile(dir.File("notabag/letter.txt"), "mine");
    const ToolResult notABag = RunQivtool({"batch", dir.File("drive"), dir.File("notabag")});
    EXPECT_EQ(notABag.ExitStatus, 1) << Describe(notABag);
    EXPECT_NE(notABag.Stderr.find("is no bag"), std::string::npos) << Describe(notABag);
    EXPECT_EQ(DirectoryEntries(dir.File("notabag")), std::vector<std::string>{"letter.txt"});

    const std::string box = dir.File("box");
    const ToolResult first = RunQivtool({"batch", "--count", "1", dir.File("drive"), box});
    ASSERT_EQ(first.ExitStatus, 0) << Describe(first);
    {
        BoxRun beside(dir);
        ASSERT_TRUE(beside.WaitFor("insert disk 2, or press q")) << beside.Output();
        const ToolResult second = RunQivtool({"batch", "--count", "1", dir.File("drive"), box});
        EXPECT_EQ(second.ExitStatus, 1) << Describe(second);
        EXPECT_NE(second.Stderr.find("another batch is filling this folder"), std::string::npos)
            << Describe(second);
    }
    ASSERT_EQ(unlink((box + "/data/DISK-0001.QIV.dfxml").c_str()), 0);
    const ToolResult lost = RunQivtool({"batch", "--count", "1", dir.File("drive"), box});
    EXPECT_EQ(lost.ExitStatus, 1) << Describe(lost);
    EXPECT_NE(lost.Stderr.find("data/DISK-0001.QIV.dfxml: is in the bag's manifest and not in the "
                               "bag"),
              std::string::npos)
        << Describe(lost);
    EXPECT_FALSE(Exists(box + "/data/DISK-0002.QIV"));
}

// The bags a batch killed inside a disk's filing leaves, made by hand from a finished one: the
// disk's files moved into data/ and the manifest not yet replaced (its NAME.part half written), or
// the manifest replaced and bag-info.txt not. The next run lists what is unlisted and counts it
// before it takes a disk, and the bag is valid again, every file in it.
TEST(Batch, TheNextRunRepairsABagLeftBetweenAMoveAndItsListing) {
    struct Case {
        const char* Name;
        bool ManifestReplaced; // the kill came after the manifest's rename
    };
    const Case cases[] = {{"files moved, manifest not replaced", false},
                          {"manifest replaced, bag-info.txt not", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string box = dir.File("box");
        WriteFile(dir.File("drive"), MakeRawDisk(720, 512, -1, 1));
        ASSERT_EQ(RunQivtool({"batch", "--count", "1", dir.File("drive"), box}).ExitStatus, 0);
        const std::string manifest = ReadFile(box + "/manifest-sha256.txt");
        const std::string info = ReadFile(box + "/bag-info.txt");
        WriteFile(dir.File("drive"), MakeRawDisk(720, 512, -1, 2));
        ASSERT_EQ(RunQivtool({"batch", "--count", "1", dir.File("drive"), box}).ExitStatus, 0);
        ASSERT_EQ(Problems(box), "");
        WriteFile(box + "/bag-info.txt", info);
        if (!c.ManifestReplaced) {
            WriteFile(box + "/manifest-sha256.txt", manifest);
            WriteFile(box + "/manifest-sha256.txt.part", manifest.substr(0, 30));
        }
        ASSERT_NE(Problems(box), "") << "the fixture is no bag a kill leaves";

        const ToolResult repair = RunQivtool({"batch", dir.File("nodisk"), box});
        EXPECT_EQ(repair.ExitStatus, 0) << Describe(repair);
        EXPECT_EQ(Problems(box), "");
        EXPECT_FALSE(Exists(box + "/manifest-sha256.txt.part"));
        const bool listed = repair.Stderr.find("data/DISK-0002.QIV: listed in the manifest now") !=
                            std::string::npos;
        EXPECT_EQ(listed, !c.ManifestReplaced) << Describe(repair);
        const std::string repaired = ReadFile(box + "/manifest-sha256.txt");
        EXPECT_EQ(std::count(repaired.begin(), repaired.end(), '\n'), 4) << repaired;
    }
}

// Killed (SIGKILL, which nothing catches) at random moments, many seeds: what is in data/ is the
// disks finished, whole and in order; the bag is valid, or, when the kill fell between the move of
// a disk's files and the listing of them, made valid by the next run on the folder before it does
// anything else; the disk in hand's image stays in work/, and a rescue goes on with it to the
// whole disk.
TEST(Batch, AKilledBatchLeavesAValidBagOfTheDisksFinished) {
    int inTheWindow = 0;
    int withDiskInHand = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TempDir dir;
        std::mt19937 random(seed);
        std::vector<std::string> disks;
        for (uint32_t k = 0; k < 4; ++k) {
            disks.push_back(MakeRawDisk(1440, 512, -1, seed * 10 + k));
        }
        const std::string box = dir.File("box");
        const auto killAfter = std::chrono::milliseconds(random() % 2500);
        {
            // The first disk in the drive from the start, every request on it taking 8 ms below
            // the program (the fault library follows that file): long enough for kills to fall
            // inside it; the disks after it go in as they are asked for.
            WriteFile(dir.File("drive"), disks[0]);
            ToolOptions slow;
            slow.Env = WithFaultLibrary(SlowDriveEnvironment(dir.File("drive"), 8000));
            BoxRun run(dir, {}, slow);
            const auto start = std::chrono::steady_clock::now();
            size_t inserted = 1;
            while (std::chrono::steady_clock::now() - start < killAfter) {
                const std::string asked = "insert disk " + std::to_string(inserted + 1) + ",";
                if (inserted < disks.size() && run.Output().find(asked) != std::string::npos) {
                    run.Insert(disks[inserted++]);
                }
                std::this_thread::sleep_for(1ms);
            }
            kill(run.Pid(), SIGKILL);
            EXPECT_EQ(run.End(), 128 + SIGKILL);
        }
        const std::string output = Exists(dir.File("out")) ? ReadFile(dir.File("out")) : "";
        const std::string before = Problems(box);
        // The next run, with no disk to take: it repairs and ends.
        ToolOptions none;
        const ToolResult repair = RunQivtool({"batch", dir.File("nodisk"), box}, none);
        if (!Exists(box + "/bagit.txt")) {
            continue; // killed before the bag was begun: nothing to hold
        }
        EXPECT_EQ(repair.ExitStatus, 0) << Describe(repair);
        EXPECT_EQ(Problems(box), "") << "after the repair; the batch said:\n" << output;
        if (!before.empty()) {
            ++inTheWindow;
            EXPECT_TRUE(repair.Stderr.find("listed in the manifest now") != std::string::npos ||
                        before.find("Payload-Oxum") != std::string::npos)
                << "a bag left invalid outside the window:\n"
                << before << Describe(repair);
        }
        for (size_t k = 0; k < disks.size(); ++k) {
            const std::string name = "DISK-000" + std::to_string(k + 1) + ".QIV";
            const std::string image = box + "/data/" + name;
            const bool finished = output.find("disk " + std::to_string(k + 1) + ": " + name +
                                              ": ") != std::string::npos;
            if (finished) {
                EXPECT_TRUE(Exists(image)) << name << " was said finished\n" << output;
            }
            if (Exists(image)) {
                EXPECT_EQ(FirstDifference(ReadFile(image), ExpectedImage(disks[k], 1440)), "")
                    << name;
                EXPECT_TRUE(Exists(image + ".dfxml")) << name;
                continue;
            }
            const std::string inHand = box + "/work/" + name;
            if (!Exists(inHand)) {
                continue;
            }
            ++withDiskInHand;
            WriteFile(dir.File("again"), disks[k]);
            const ToolResult resumed = RunQivtool({"rescue", dir.File("again"), inHand});
            EXPECT_EQ(resumed.ExitStatus, 0) << Describe(resumed);
            EXPECT_EQ(FirstDifference(ReadFile(inHand), ExpectedImage(disks[k], 1440)), "");
        }
    }
    printf("of 12 kills, %d fell between a disk's move and its listing, %d left a disk in hand\n",
           inTheWindow, withDiskInHand);
}

// At a terminal: the prompt on the screen, the name typed for each disk (--ask), q to end, and
// the terminal's modes as they were; Ctrl-C during the wait ends the batch as the signal does,
// the bag valid.
TEST(Batch, AtATerminalKeysNameTheDisksAndEndTheBox) {
    TempDir dir;
    const std::string box = dir.File("box");
    RunOptions options;
    options.Binary = QIVTOOL_BINARY;
    options.Args = {"batch", "--ask", dir.File("drive"), box};
    Session session(options);
    ASSERT_TRUE(session.WaitForText("insert disk 1, or press q"))
        << Describe(session.CurrentScreen());
    WriteFile(dir.File("drive"), MakeRawDisk(720, 512, -1, 3));
    ASSERT_TRUE(session.WaitForText("name of disk 1 (Enter: DISK-0001.QIV):"))
        << Describe(session.CurrentScreen());
    ASSERT_TRUE(session.WaitForKeyRead());
    session.SendKeys("lettexs\x7f\x7frs\r");
    ASSERT_TRUE(session.WaitForText("insert disk 2, or press q"))
        << Describe(session.CurrentScreen());
    ASSERT_TRUE(session.WaitForKeyRead());
    session.SendKeys("q");
    const RunResult ended = session.Finish();
    EXPECT_EQ(ended.ExitStatus, 0) << Describe(ended.Screen);
    EXPECT_NE(ended.Stdout.find("disk 1: letters.QIV: 360K, 0 of 720 sectors lost"),
              std::string::npos)
        << ended.Stdout;
    EXPECT_EQ(ended.ModesAfter.c_lflag, ended.ModesBefore.c_lflag);
    EXPECT_EQ(DirectoryEntries(box + "/data"),
              (std::vector<std::string>{"letters.QIV", "letters.QIV.dfxml"}));
    EXPECT_EQ(Problems(box), "");

    ASSERT_EQ(unlink(dir.File("drive").c_str()), 0);
    RunOptions again = options;
    again.Args = {"batch", dir.File("drive"), box};
    Session broken(again);
    ASSERT_TRUE(broken.WaitForText("insert disk 2, or press q"))
        << Describe(broken.CurrentScreen());
    ASSERT_TRUE(broken.WaitForKeyRead());
    broken.SendKeys("\x03");
    const RunResult interrupted = broken.Finish();
    EXPECT_EQ(interrupted.ExitStatus, 128 + SIGINT) << Describe(interrupted.Screen);
    EXPECT_EQ(interrupted.ModesAfter.c_lflag, interrupted.ModesBefore.c_lflag);
    EXPECT_EQ(Problems(box), "");
}

// Ctrl-C while a disk is read (every request of the drive slowed below the program): the disk in
// hand stops at its next request, its image stays in work/, the bag holds the disks before it, and
// a rescue goes on with that image to the whole disk.
TEST(Batch, CtrlCDuringADiskKeepsItsImageForARescue) {
    TempDir dir;
    const std::string box = dir.File("box");
    const std::string disk = MakeRawDisk(1440, 512, -1, 5);
    WriteFile(dir.File("drive"), disk);
    RunOptions options;
    options.Binary = QIVTOOL_BINARY;
    options.Args = {"batch", dir.File("drive"), box};
    options.Env = SlowDriveEnvironment(dir.File("drive"), 20000);
    options.Preload = {FaultLibraryPath()};
    options.Timeout = std::chrono::milliseconds(60000);
    Session session(options);
    ASSERT_TRUE(session.WaitForText("pass 1 of 21 (tracks)")) << Describe(session.CurrentScreen());
    session.SendKeys("\x03");
    const RunResult ended = session.Finish();
    EXPECT_EQ(ended.ExitStatus, 128 + SIGINT) << Describe(ended.Screen);
    EXPECT_NE(ended.Stdout.find("disk 1: DISK-0001.QIV: interrupted: its image stays in work/"),
              std::string::npos)
        << ended.Stdout;
    EXPECT_EQ(Problems(box), "");
    EXPECT_EQ(DirectoryEntries(box + "/data"), std::vector<std::string>{});
    const std::string inHand = box + "/work/DISK-0001.QIV";
    ASSERT_TRUE(Exists(inHand));
    // The next step as the line names it.
    const std::vector<std::string> named = NamedQivtoolCommand(ended.Stdout);
    EXPECT_EQ(named, (std::vector<std::string>{"rescue", dir.File("drive"), inHand}))
        << ended.Stdout;
    const ToolResult resumed = RunQivtool(named);
    EXPECT_EQ(resumed.ExitStatus, 0) << Describe(resumed);
    EXPECT_EQ(FirstDifference(ReadFile(inHand), ExpectedImage(disk, 1440)), "");
}

} // namespace
} // namespace qivtest
