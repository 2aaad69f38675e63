// Every next step a copy that did not finish prints works when typed as printed: the command of
// diskqiv's line about NAME.part, of its refusal of a NAME.part already there, and a rescue's
// "run it again", walked from each state to the disk's image under the name, whatever the name
// held before.
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qivtest {
namespace {

constexpr int Sectors = 360;
constexpr int BadSector = 200;

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

ToolOptions Preloaded(std::map<std::string, std::string> environment) {
    ToolOptions options;
    options.Env = WithFaultLibrary(std::move(environment));
    return options;
}

enum class Before { Nothing, AnotherDisksImage, ThisDisksImage };

struct WalkCase {
    const char* Label;
    Before Name;           // what the name holds when the copy begins
    bool HangUp;           // the copy ends by a hang-up on a slow drive, else at a bad sector
    bool CopyAgain;        // then diskqiv again: it refuses for the NAME.part and names the rescue
    bool RescueFailsFirst; // the rescue named, run while the bad sector still fails, then again
};

TEST(NextSteps, EveryCommandPrintedFinishesTheCopyTypedAsPrinted) {
    const WalkCase cases[] = {
        {"a failed copy", Before::Nothing, false, false, false},
        {"a failed copy over another disk's image", Before::AnotherDisksImage, false, false, false},
        {"a failed copy over this disk's image", Before::ThisDisksImage, false, false, false},
        {"a copy hung up over another disk's image", Before::AnotherDisksImage, true, false, false},
        {"the copy again, refused for the NAME.part", Before::AnotherDisksImage, false, true,
         false},
        {"a rescue that cannot read the sector yet", Before::AnotherDisksImage, false, false, true},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TempDir dir;
        const std::string raw = MakeRawDisk(Sectors, 512, -1, 5);
        const std::string image = ExpectedImage(raw, Sectors);
        const std::string drive = dir.File("drive.img");
        const std::string name = dir.File("disk.QIV");
        WriteFile(drive, raw);
        std::string old;
        if (c.Name != Before::Nothing) {
            old = c.Name == Before::ThisDisksImage
                      ? image
                      : ExpectedImage(MakeRawDisk(Sectors, 512, -1, 6), Sectors);
            WriteFile(name, old);
        }
        const std::vector<FaultRule> bad = {{FaultOp::Read, BadSector, -1}};

        // 41 requests of 50 ms: the hang-up comes in the middle, however slowly the copy starts.
        ToolOptions first = Preloaded(c.HangUp ? SlowDriveEnvironment(drive, 50000)
                                               : FaultEnvironment(drive, bad, ""));
        first.HangUpAfterMs = c.HangUp ? 1000 : 0;
        const ToolResult copied = RunQivDiskToFileWith(drive, dir.File("disk"), first, true);
        ASSERT_EQ(copied.ExitStatus, c.HangUp ? 129 : 1) << Describe(copied);
        ASSERT_TRUE(Exists(name + ".part"));
        const std::vector<std::string> command = NamedQivtoolCommand(copied.Stderr);
        ASSERT_EQ(command, (std::vector<std::string>{"rescue", drive, name})) << copied.Stderr;

        if (c.CopyAgain) {
            const ToolResult again = RunQivDiskToFileWith(drive, dir.File("disk"), {}, true);
            EXPECT_EQ(again.ExitStatus, 1) << Describe(again);
            EXPECT_EQ(NamedQivtoolCommand(again.Stderr), command) << again.Stderr;
        }
        if (c.RescueFailsFirst) {
            const ToolResult missing =
                RunQivtool(command, Preloaded(FaultEnvironment(drive, bad, "")));
            EXPECT_EQ(missing.ExitStatus, 1) << Describe(missing);
            EXPECT_NE(missing.Stdout.find("run it again, on this drive or another"),
                      std::string::npos)
                << missing.Stdout;
            EXPECT_EQ(FirstDifference(ReadFile(name), old), "") << "not whole yet";
            EXPECT_TRUE(Exists(name + ".part"));
        }
        if (c.Name != Before::Nothing) {
            EXPECT_EQ(FirstDifference(ReadFile(name), old), "") << "the image replaced is kept";
        } else {
            EXPECT_FALSE(Exists(name));
        }

        // What the copy kept counts as read: the rescue reads only the rest.
        const nlohmann::json kept = nlohmann::json::parse(
            RunQivtool({"verify", "--json", name + ".part"}).Stdout)["images"][0];
        const int good = kept["records"]["good"];
        EXPECT_GT(good, 0);
        const ToolResult finished = RunQivtool(command);
        EXPECT_EQ(finished.ExitStatus, 0) << Describe(finished);
        EXPECT_NE(finished.Stdout.find(name + ": whole: "), std::string::npos) << finished.Stdout;
        EXPECT_NE(finished.Stdout.find("; " + std::to_string(Sectors - good) + " read now"),
                  std::string::npos)
            << finished.Stdout;
        EXPECT_EQ(FirstDifference(ReadFile(name), image), "");
        EXPECT_FALSE(Exists(name + ".part"));
        EXPECT_EQ(RunQivtool({"verify", name}).ExitStatus, 0);
    }
}

// A NAME.part without a header count was cut off before anything in it was durable: the rescue
// fills it anew from the disk in the drive, whatever it held, even a larger disk's sectors, and
// none of them stays behind this disk's last record.
TEST(NextSteps, ANamePartWithoutACountIsFilledAnew) {
    TempDir dir;
    const std::string raw = MakeRawDisk(Sectors, 512, -1, 7);
    std::string uncounted = ExpectedImage(MakeRawDisk(720, 512, -1, 8), 720);
    uncounted.replace(0, 4, std::string(4, '\0'));
    WriteFile(dir.File("drive.img"), raw);
    WriteFile(dir.File("disk.QIV.part"), uncounted);
    WriteFile(dir.File("disk.QIV"), "an older image");
    const ToolResult rescued = RunQivtool({"rescue", dir.File("drive.img"), dir.File("disk.QIV")});
    EXPECT_EQ(rescued.ExitStatus, 0) << Describe(rescued);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.QIV")), ExpectedImage(raw, Sectors)), "");
    EXPECT_FALSE(Exists(dir.File("disk.QIV.part")));
}

// The image a NAME.part is to replace is claimed as a new image claims it: while another program
// holds it (a restore reading it takes a shared lock), the rescue is refused and nothing changes;
// once it is let go, the rescue goes on. Nor is the image it replaces ever the drive.
TEST(NextSteps, TheImageANamePartReplacesIsClaimedAndNeverTheDrive) {
    TempDir dir;
    const std::string raw = MakeRawDisk(Sectors, 512, -1, 9);
    const std::string image = ExpectedImage(raw, Sectors);
    const std::string old = ExpectedImage(MakeRawDisk(Sectors, 512, -1, 10), Sectors);
    const std::string part = image.substr(0, 101 * 516);
    WriteFile(dir.File("drive.img"), raw);
    WriteFile(dir.File("disk.QIV"), old);
    WriteFile(dir.File("disk.QIV.part"), part);

    const int held = open(dir.File("disk.QIV").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    const ToolResult busy = RunQivtool({"rescue", dir.File("drive.img"), dir.File("disk.QIV")});
    close(held);
    EXPECT_EQ(busy.ExitStatus, 1) << Describe(busy);
    EXPECT_NE(busy.Stderr.find("being written by another program"), std::string::npos)
        << busy.Stderr;
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.QIV")), old), "");
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.QIV.part")), part), "");

    // The drive's own name as the image, with a NAME.part beside it: the drive is never replaced.
    WriteFile(dir.File("drive.img.part"), part);
    const ToolResult self = RunQivtool({"rescue", dir.File("drive.img"), dir.File("drive.img")});
    EXPECT_EQ(self.ExitStatus, 1) << Describe(self);
    EXPECT_NE(self.Stderr.find("is the drive itself"), std::string::npos) << self.Stderr;
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("drive.img")), raw), "");

    const ToolResult rescued = RunQivtool({"rescue", dir.File("drive.img"), dir.File("disk.QIV")});
    EXPECT_EQ(rescued.ExitStatus, 0) << Describe(rescued);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.QIV")), image), "");
}

} // namespace
} // namespace qivtest
