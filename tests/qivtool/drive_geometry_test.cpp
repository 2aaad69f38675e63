// A drive that reads by another geometry than its disk's: refused, both geometries in words,
// before anything is kept; --geometry naming the format of a disk whose boot sector does not; the
// list of formats; and a disk without a DOS boot sector, whose image is whole to info and verify.
#include "fixtures/disks.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

namespace qivtest {
namespace {

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// A raw disk of `sectors` whose boot sector gives `count`, `perTrack` and `heads`.
std::string DiskClaiming(int sectors, int count, int perTrack, int heads) {
    std::string disk = MakeRawDisk(sectors, 512, count);
    disk[24] = static_cast<char>(perTrack);
    disk[25] = 0;
    disk[26] = static_cast<char>(heads);
    disk[27] = 0;
    return disk;
}

struct MismatchCase {
    const char* Label;
    int DeviceSectors;
    int Count, PerTrack, Heads;
    const char* DriveWords; // what the drive reads by
    const char* DiskWords;  // what the boot sector gives
};

// A device of one floppy format's size whose boot sector gives another: what a USB floppy drive
// that took the disk for another format shows, and what a loop device over the wrong file does.
const MismatchCase MismatchCases[] = {
    {"a 1.68M disk on a device of 1.44M", 2880, 3360, 21, 2, "the drive reads 2880 sectors",
     "gives 3360 sectors, 21 a track, 2 heads (1.68M)"},
    {"a 720K disk on a device of 1.44M", 2880, 1440, 9, 2, "the drive reads 2880 sectors",
     "gives 1440 sectors, 9 a track, 2 heads (720K)"},
};

TEST(DriveGeometry, ADeviceOfAnotherFormatsSizeIsRefusedBeforeAnythingIsKept) {
    for (const MismatchCase& c : MismatchCases) {
        SCOPED_TRACE(c.Label);
        TempDir dir;
        WriteFile(dir.File("disk.img"),
                  DiskClaiming(c.DeviceSectors, c.Count, c.PerTrack, c.Heads));
        std::string whyNot;
        std::optional<LoopDevice> loop = LoopDevice::Attach(dir.File("disk.img"), true, &whyNot);
        if (!loop) {
            GTEST_SKIP() << whyNot;
        }
        WriteFile(dir.File("same.qiv"), ExpectedImage(MakeRawDisk(c.Count), c.Count));
        const std::vector<std::vector<std::string>> commands = {
            {"rescue", "--no-record", loop->Path(), dir.File("r.QIV")},
            {"compare", dir.File("same.qiv"), loop->Path()},
            {"files", loop->Path()},
            {"get", loop->Path(), "A.TXT", dir.File("a.txt")},
        };
        for (const auto& command : commands) {
            const ToolResult result = RunQivtool(command);
            EXPECT_EQ(result.ExitStatus, 1) << command[0] << "\n" << Describe(result);
            EXPECT_NE(result.Stderr.find(loop->Path() + ": " + c.DriveWords), std::string::npos)
                << command[0] << "\n"
                << Describe(result);
            EXPECT_NE(result.Stderr.find(c.DiskWords), std::string::npos) << command[0] << "\n"
                                                                          << Describe(result);
        }
        EXPECT_FALSE(Exists(dir.File("r.QIV"))) << "the rescue kept an image";
        EXPECT_FALSE(Exists(dir.File("r.QIV.part")));
        EXPECT_FALSE(Exists(dir.File("r.QIV.map")));

        const ToolResult copy = RunQivDiskToFile(loop->Path(), dir.File("copy"));
        EXPECT_EQ(copy.ExitStatus, 1) << Describe(copy);
        EXPECT_NE((copy.Stdout + copy.Stderr)
                      .find(std::string("Not copied: ") + c.DriveWords +
                            ", the disk's "
                            "boot sector " +
                            c.DiskWords + "."),
                  std::string::npos)
            << Describe(copy);
        EXPECT_FALSE(Exists(dir.File("copy.QIV")));
        EXPECT_FALSE(Exists(dir.File("copy.QIV.part"))) << "a .part of wrong sectors was kept";
    }
}

// A device larger than its disk that is no floppy format's size is a device's own: its disk is
// read, as the copies always read it.
TEST(DriveGeometry, ADeviceOfNoFloppySizeLargerThanItsDiskIsRead) {
    TempDir dir;
    const std::string disk = DiskClaiming(1000, 1000, 18, 2);
    WriteFile(dir.File("disk.img"), disk + std::string(512 * 24, 'x'));
    std::string whyNot;
    std::optional<LoopDevice> loop = LoopDevice::Attach(dir.File("disk.img"), true, &whyNot);
    if (!loop) {
        GTEST_SKIP() << whyNot;
    }
    const ToolResult copy = RunQivDiskToFile(loop->Path(), dir.File("copy"));
    ASSERT_EQ(copy.ExitStatus, 0) << Describe(copy);
    EXPECT_EQ(ReadFile(dir.File("copy.QIV")), ExpectedImage(disk, 1000));
}

// A disk whose boot sector is gone, of a format no boot sector names: --geometry gives its count
// and track, and the sectors behind the file's end are missing, not taken for other ones.
TEST(DriveGeometry, GeometryNamesTheFormatOfARawDiskWithoutABootSector) {
    TempDir dir;
    std::string raw = MakeRawDisk(3000);
    raw.replace(0, 512, std::string(512, '\0'));
    WriteFile(dir.File("raw.img"), raw);
    const ToolResult rescued = RunQivtool(
        {"rescue", "--no-record", "--geometry", "1.68M", dir.File("raw.img"), dir.File("r.QIV")});
    EXPECT_EQ(rescued.ExitStatus, 1) << Describe(rescued);
    EXPECT_NE((rescued.Stdout + rescued.Stderr)
                  .find(dir.File("r.QIV") + ": NOT whole: 3000 of 3360 sectors"),
              std::string::npos)
        << Describe(rescued);
    const ToolResult map = RunQivtool({"map", dir.File("r.QIV")});
    EXPECT_NE(map.Stdout.find("21 sectors a track"), std::string::npos) << Describe(map);

    // A count of its own that is not the format's is refused.
    const ToolResult both = RunQivtool({"rescue", "--no-record", "--sectors", "3000", "--geometry",
                                        "1.68M", dir.File("raw.img"), dir.File("s.QIV")});
    EXPECT_EQ(both.ExitStatus, 1) << Describe(both);
    EXPECT_FALSE(Exists(dir.File("s.QIV")));

    const ToolResult unknown =
        RunQivtool({"rescue", "--geometry", "1.6M", dir.File("raw.img"), dir.File("u.QIV")});
    EXPECT_EQ(unknown.ExitStatus, 2) << Describe(unknown);
    EXPECT_NE(unknown.Stderr.find("no floppy format is named 1.6M; qivtool formats lists them"),
              std::string::npos)
        << Describe(unknown);
}

// The image of a disk without a DOS boot sector is as whole to info as to verify.
TEST(DriveGeometry, InfoAndVerifyAgreeOnADiskWithoutADosBootSector) {
    TempDir dir;
    std::string raw = MakeRawDisk(2880);
    raw.replace(0, 512, std::string(512, '\xF6')); // a freshly formatted disk's fill
    WriteFile(dir.File("raw.img"), raw);
    const ToolResult rescued = RunQivtool(
        {"rescue", "--no-record", "--geometry", "1.44M", dir.File("raw.img"), dir.File("r.QIV")});
    ASSERT_EQ(rescued.ExitStatus, 0) << Describe(rescued);
    EXPECT_EQ(ReadFile(dir.File("r.QIV")), ExpectedImage(raw, 2880));
    const ToolResult verify = RunQivtool({"verify", dir.File("r.QIV")});
    EXPECT_EQ(verify.ExitStatus, 0) << Describe(verify);
    const ToolResult info = RunQivtool({"info", dir.File("r.QIV")});
    EXPECT_EQ(info.ExitStatus, 0) << Describe(info);
    EXPECT_NE(info.Stdout.find("verdict:            whole: 2880 sectors (1.44M), no DOS boot "
                               "sector, every checksum right\n"),
              std::string::npos)
        << Describe(info);
}

struct ListedFormat {
    const char* Name;
    int Sectors;
    int PerTrack;
    int Tracks;
    std::vector<std::string> Nodes;
};

TEST(DriveGeometry, FormatsListsEachFormatWithTheNodesThatReadIt) {
    const ToolResult text = RunQivtool({"formats"});
    ASSERT_EQ(text.ExitStatus, 0) << Describe(text);
    EXPECT_NE(text.Stdout.find("1.68M     3360    21     2     80  /dev/fd0u1680"),
              std::string::npos)
        << text.Stdout;
    const ToolResult json = RunQivtool({"formats", "--json"});
    ASSERT_EQ(json.ExitStatus, 0) << Describe(json);
    const nlohmann::json document = nlohmann::json::parse(json.Stdout);
    const ListedFormat expected[] = {
        {"360K", 720, 9, 40, {"/dev/fd0d360", "/dev/fd0h360"}},
        {"800K", 1600, 10, 80, {"/dev/fd0u800"}},
        {"1.72M", 3444, 21, 82, {"/dev/fd0u1722"}},
        {"2.88M", 5760, 36, 80, {"/dev/fd0u2880"}},
        {"160K", 320, 8, 40, {}},
    };
    for (const ListedFormat& format : expected) {
        const nlohmann::json* found = nullptr;
        for (const nlohmann::json& listed : document["formats"]) {
            if (listed["name"] == format.Name) {
                found = &listed;
            }
        }
        ASSERT_NE(found, nullptr) << format.Name;
        EXPECT_EQ((*found)["sectors"], format.Sectors) << format.Name;
        EXPECT_EQ((*found)["sectors_per_track"], format.PerTrack) << format.Name;
        EXPECT_EQ((*found)["tracks"], format.Tracks) << format.Name;
        std::vector<std::string> nodes;
        for (const nlohmann::json& entry : (*found)["driver"]) {
            nodes.push_back(entry["node"]);
        }
        EXPECT_EQ(nodes, format.Nodes) << format.Name;
    }
}

} // namespace
} // namespace qivtest
