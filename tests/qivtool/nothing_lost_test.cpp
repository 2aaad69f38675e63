// Where the first data-safety rules stopped short, for qivtool: a rescue that would fill one
// disk's image with another's sectors, the one step from a failed diskqiv /DF to a finished image,
// a rescue under nohup, and a name that would make an open wait.
#include "fat_disks.h"
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace qivtest {
namespace {

constexpr int Sectors = 720;

std::string Placeholder() {
    std::string record(ImageRecordBytes, '\0');
    record.replace(0, 4, "\xFF\xFF\xFF\xFF");
    return record;
}

// The image of `raw` with the records of `missing` as a rescue keeps sectors it could not read.
std::string ImageMissing(const std::string& raw, const std::vector<int>& missing,
                         int32_t sectors = Sectors) {
    std::string image = ExpectedImage(raw, sectors);
    for (int sector : missing) {
        image.replace(static_cast<size_t>(sector + 1) * ImageRecordBytes, ImageRecordBytes,
                      Placeholder());
    }
    return image;
}

ToolOptions Faulted(const std::string& drive, const std::vector<FaultRule>& rules) {
    ToolOptions options;
    options.Env = WithFaultLibrary(FaultEnvironment(drive, rules, ""));
    return options;
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The disk in the drive is another one than the image came from, and the image lacks its boot
// sector (track 0 wears first): the sectors the image holds tell, and nothing is written.
TEST(QivtoolNothingLost, ARescueNeverMergesTwoDisks) {
    TempDir dir;
    const std::string first = MakeRawDisk(Sectors, 512, -1, 1);
    const std::string second = MakeRawDisk(Sectors, 512, -1, 2);
    const std::string image = ImageMissing(first, {0, 1, 2, 300});
    WriteFile(dir.File("disk.qiv"), image);
    WriteFile(dir.File("second.img"), second);
    const ToolResult result = RunQivtool({"rescue", dir.File("second.img"), dir.File("disk.qiv")});
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_NE(result.Stderr.find("qivtool: " + dir.File("second.img") +
                                 ": holds another disk: its sector "),
              std::string::npos)
        << result.Stderr;
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.qiv")), image), "")
        << "nothing may be written";

    // The same disk in another drive fills in what is missing.
    WriteFile(dir.File("first.img"), first);
    const ToolResult resumed = RunQivtool({"rescue", dir.File("first.img"), dir.File("disk.qiv")});
    EXPECT_EQ(resumed.ExitStatus, 0) << Describe(resumed);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.qiv")), ExpectedImage(first, Sectors)), "");
}

// The disks of one set share their boot sector (one volume serial, one label) and the files all
// of them carry; each has files and folders of its own. A rescue of one, resumed with another in
// the drive, is refused: their FATs, their folders or their data tell them apart, and nothing is
// written. The right disk goes on.
TEST(QivtoolNothingLost, ARescueNeverMergesTwoDisksOfOneSet) {
    MtoolsEnvironment environment;
    TempDir dir;
    const auto fresh = [&](const std::string& name) {
        const std::string path = dir.File(name);
        Mtools({"mkfs.fat", "-C", "-F", "12", "-i", "19940311", "-n", "BACKUP SET", path, "1440"});
        return path;
    };
    const auto put = [&](const std::string& disk, const std::string& bytes, const std::string& to) {
        WriteFile(dir.File("content"), bytes);
        Mtools({"mcopy", "-m", "-i", disk, dir.File("content"), "::" + to});
    };
    // The first disk of the set: the common file, a folder with a letter of its own, and an
    // archive that fills most of the disk.
    const std::string first = fresh("first.img");
    put(first, std::string(3000, 'R'), "README.TXT");
    Mtools({"mmd", "-i", first, "::DOCS"});
    put(first, std::string(700, 'A'), "DOCS/ALICE.TXT");
    std::string archive(1000000, '\0');
    for (size_t i = 0; i < archive.size(); ++i) {
        archive[i] = static_cast<char>(i * 7 / 512);
    }
    put(first, archive, "ARCHIVE.ARJ");
    const std::string firstDisk = ReadFile(first);

    // Another disk: a file of its own in the root folder, where the first has none.
    const std::string ownFile = fresh("own-file.img");
    put(ownFile, std::string(3000, 'R'), "README.TXT");
    Mtools({"mmd", "-i", ownFile, "::DOCS"});
    put(ownFile, std::string(700, 'A'), "DOCS/ALICE.TXT");
    put(ownFile, archive, "ARCHIVE.ARJ");
    put(ownFile, std::string(700, 'B'), "BOB.TXT");
    struct Case {
        const char* Label;
        std::string Disk;
        std::vector<FaultRule> Faults; // on the other disk's drive
    };
    // Another: the same in every FAT entry and in the root folder, its own name in DOCS.
    std::string ownFolder = firstDisk;
    const size_t alice = ownFolder.find("ALICE   TXT");
    ASSERT_NE(alice, std::string::npos);
    ownFolder.replace(alice, 11, "CAROL   TXT");
    // Another: its own name for the common file in the root folder (sector 19, in track 1).
    std::string ownName = firstDisk;
    const size_t readme = ownName.find("README  TXT");
    ASSERT_NE(readme, std::string::npos);
    ownName.replace(readme, 11, "READ_ME TXT");
    // Another: every name the same, its archive's content of its own.
    std::string ownData = firstDisk;
    const size_t at = ownData.find(archive.substr(0, 4096));
    ASSERT_NE(at, std::string::npos);
    for (size_t i = at; i < at + archive.size(); i += 97) {
        ownData[i] = static_cast<char>(~ownData[i]);
    }
    const Case others[] = {
        {"a file of its own", ReadFile(ownFile), {}},
        {"a folder of its own", ownFolder, {}},
        {"a name of its own in the root folder", ownName, {}},
        // The track of the root folder fails as one request (its sector 20 never reads): the
        // others of it are read one by one.
        {"a name of its own in the root folder, beside a sector that never reads",
         ownName,
         {{FaultOp::Read, 20, -1}}},
        {"data of its own", ownData, {}},
    };

    // What a rescue of the first disk left: a track of the archive never read.
    std::vector<int> missing;
    for (int sector = 2000; sector < 2018; ++sector) {
        missing.push_back(sector);
    }
    const std::string image = ImageMissing(firstDisk, missing, 2880);
    for (const Case& c : others) {
        SCOPED_TRACE(c.Label);
        ASSERT_EQ(c.Disk.substr(0, 512), firstDisk.substr(0, 512)) << "one boot sector";
        WriteFile(dir.File("disk.qiv"), image);
        WriteFile(dir.File("other.img"), c.Disk);
        const ToolResult result =
            RunQivtool({"rescue", dir.File("other.img"), dir.File("disk.qiv")},
                       c.Faults.empty() ? ToolOptions{} : Faulted(dir.File("other.img"), c.Faults));
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_NE(result.Stderr.find("qivtool: " + dir.File("other.img") +
                                     ": holds another disk: its sector "),
                  std::string::npos)
            << result.Stderr;
        EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.qiv")), image), "")
            << "nothing may be written";
    }
    WriteFile(dir.File("disk.qiv"), image);
    const ToolResult resumed = RunQivtool({"rescue", first, dir.File("disk.qiv")});
    EXPECT_EQ(resumed.ExitStatus, 0) << Describe(resumed);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.qiv")), ExpectedImage(firstDisk, 2880)), "");
}

// An image whose header count was zeroed still holds a disk's sectors: a rescue never takes it
// for one just begun and fills it anew from the drive, not even when its first record cannot be
// read.
TEST(QivtoolNothingLost, ARescueNeverRefillsAnImageWhoseHeaderIsZero) {
    struct Case {
        const char* Label;
        std::vector<FaultRule> Faults; // on the image file
        const char* Said;
    };
    // Record 1 is bytes 516 to 1031: block 2 is in it, the header's blocks are not.
    const Case cases[] = {
        {"read", {}, "its header count is 0"},
        {"record 1 unreadable", {{FaultOp::Read, 2, -1}}, "Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TempDir dir;
        std::string image = ExpectedImage(MakeRawDisk(Sectors, 512, -1, 1), Sectors);
        image.replace(0, 4, std::string(4, '\0'));
        WriteFile(dir.File("disk.qiv"), image);
        WriteFile(dir.File("other.img"), MakeRawDisk(Sectors, 512, -1, 2));
        const ToolOptions options =
            c.Faults.empty() ? ToolOptions{} : Faulted(dir.File("disk.qiv"), c.Faults);
        const ToolResult result =
            RunQivtool({"rescue", dir.File("other.img"), dir.File("disk.qiv")}, options);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_NE(result.Stderr.find(c.Said), std::string::npos) << result.Stderr;
        EXPECT_EQ(FirstDifference(ReadFile(dir.File("disk.qiv")), image), "")
            << "nothing may be written";
    }
}

// A failed diskqiv /DF names the rescue that finishes what it kept; that rescue, given the name,
// finishes NAME.part and puts it under the name once it is whole.
TEST(QivtoolNothingLost, FromAFailedCopyToAFinishedImageInOneStep) {
    TempDir dir;
    const std::string raw = MakeRawDisk(Sectors);
    WriteFile(dir.File("drive.img"), raw);
    const ToolResult failed =
        RunQivDiskToFileWith(dir.File("drive.img"), dir.File("backup"),
                             Faulted(dir.File("drive.img"), {{FaultOp::Read, 400, -1}}));
    ASSERT_EQ(failed.ExitStatus, 1) << Describe(failed);
    const std::string step = "\"qivtool rescue " + dir.File("drive.img") + " " +
                             dir.File("backup.QIV") + "\" finishes it.";
    EXPECT_NE(failed.Stderr.find("What was read so far is kept in " + dir.File("backup.QIV.part") +
                                 ": " + step),
              std::string::npos)
        << failed.Stderr;
    ASSERT_TRUE(Exists(dir.File("backup.QIV.part")));
    ASSERT_FALSE(Exists(dir.File("backup.QIV")));

    const ToolResult rescued =
        RunQivtool({"rescue", dir.File("drive.img"), dir.File("backup.QIV")});
    EXPECT_EQ(rescued.ExitStatus, 0) << Describe(rescued);
    EXPECT_FALSE(Exists(dir.File("backup.QIV.part")));
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("backup.QIV")), ExpectedImage(raw, Sectors)), "");
    EXPECT_EQ(RunQivtool({"verify", dir.File("backup.QIV")}).ExitStatus, 0);
}

// Not yet whole, the image stays NAME.part, for the next rescue to go on with.
TEST(QivtoolNothingLost, AFinishedPartStaysAPartWhileSectorsAreMissing) {
    TempDir dir;
    const std::string raw = MakeRawDisk(Sectors);
    WriteFile(dir.File("drive.img"), raw);
    ASSERT_EQ(RunQivDiskToFileWith(dir.File("drive.img"), dir.File("b"),
                                   Faulted(dir.File("drive.img"), {{FaultOp::Read, 400, -1}}))
                  .ExitStatus,
              1);
    const ToolResult rescued =
        RunQivtool({"rescue", "--retries", "1", dir.File("drive.img"), dir.File("b.QIV")},
                   Faulted(dir.File("drive.img"), {{FaultOp::Read, 400, -1}}));
    EXPECT_EQ(rescued.ExitStatus, 1) << Describe(rescued);
    EXPECT_FALSE(Exists(dir.File("b.QIV")));
    EXPECT_NE(rescued.Stdout.find(dir.File("b.QIV.part") + ": NOT whole"), std::string::npos)
        << rescued.Stdout;
}

// Under nohup a hang-up does not stop a rescue: it runs to its end.
TEST(QivtoolNothingLost, ARescueUnderNohupRunsThroughAHangUp) {
    TempDir dir;
    const std::string raw = MakeRawDisk(Sectors);
    WriteFile(dir.File("drive.img"), raw);
    // A sector that takes 50 ms to fail, 20 times: a rescue of a second at least.
    ToolOptions options = Faulted(dir.File("drive.img"), {{FaultOp::Read, 100, -1, 50}});
    options.IgnoreHangUp = true;
    options.HangUpAfterMs = 300;
    const ToolResult result =
        RunQivtool({"rescue", dir.File("drive.img"), dir.File("r.qiv")}, options);
    ASSERT_TRUE(result.HangUpSent) << "the rescue ended before the hang-up";
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result); // whole but for the bad sector
    EXPECT_EQ(result.Signal, 0);
    EXPECT_EQ(result.Stdout.find("interrupted"), std::string::npos) << result.Stdout;
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("r.qiv")), ImageMissing(raw, {100})), "");
}

// No open ever waits: a FIFO as an image is refused at once.
TEST(QivtoolNothingLost, AFifoAsAnImageIsRefusedAtOnce) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("f.qiv").c_str(), 0644), 0);
    const auto start = std::chrono::steady_clock::now();
    const ToolResult result = RunQivtool({"verify", dir.File("f.qiv")});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(result.Stderr,
              "qivtool: " + dir.File("f.qiv") + ": a pipe or a socket, not an image file\n");
}

} // namespace
} // namespace qivtest
