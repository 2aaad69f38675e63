// files and get against mtools, the file-level tool users know: disks made by mkfs.fat and filled
// by mcopy in every floppy format and on a FAT16 disk, packed with qivtool pack, listed by
// qivtool files as mdir lists them and copied out by qivtool get --all as mcopy -s copies them,
// byte for byte and date for date; and the same disk read as a drive.
#include "fat_disks.h"
#include "fixtures/disks.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <ostream>
#include <sys/stat.h>

namespace qivtest {
namespace {

using nlohmann::json;

json Parsed(const ToolResult& result) {
    try {
        return json::parse(result.Stdout);
    } catch (const json::parse_error& error) {
        ADD_FAILURE() << error.what() << "\n" << Describe(result);
        return json();
    }
}

// The facts of files --json, in the form mdir's are parsed to.
std::vector<ListedFact> FactsOf(const json& listing) {
    std::vector<ListedFact> facts;
    for (const json& entry : listing["entries"]) {
        ListedFact fact;
        fact.Path = entry["path"];
        fact.ShortName = entry["short_name"];
        fact.Folder = entry["folder"];
        fact.Size = fact.Folder ? 0 : entry["size"].get<uint64_t>();
        const std::string when = entry["modified"]["text"];
        fact.Minute = when.substr(0, 10) + " " + when.substr(11, 5);
        facts.push_back(fact);
    }
    std::sort(facts.begin(), facts.end());
    return facts;
}

std::string Listing(const std::vector<ListedFact>& facts) {
    std::string text;
    for (const ListedFact& fact : facts) {
        text += fact.Path + " | " + fact.ShortName + " | " +
                (fact.Folder ? "<DIR>" : std::to_string(fact.Size)) + " | " + fact.Minute + "\n";
    }
    return text;
}

struct Disk {
    int Kilobytes;
    int FatBits;
};

void PrintTo(const Disk& disk, std::ostream* out) {
    *out << disk.Kilobytes << "K FAT" << disk.FatBits;
}

class QivtoolFilesAgainstMtools : public ::testing::TestWithParam<Disk> {
  protected:
    MtoolsEnvironment environment_;
    TempDir dir_;
    const std::string raw_ = dir_.File("disk.img");
    const std::string image_ = dir_.File("disk.qiv");
};

TEST_P(QivtoolFilesAgainstMtools, FilesListsWhatMdirListsAndGetAllWritesWhatMcopyWrites) {
    MakeMtoolsDisk(raw_, GetParam().Kilobytes, GetParam().FatBits);
    const ToolResult packed = RunQivtool({"pack", raw_, image_});
    ASSERT_EQ(packed.ExitStatus, 0) << Describe(packed);

    std::string mdirLabel;
    const std::vector<ListedFact> mdir = MdirFacts(raw_, mdirLabel);
    ASSERT_EQ(mdir.size(), 17u) << Listing(mdir);
    const ToolResult files = RunQivtool({"files", "--json", image_});
    ASSERT_EQ(files.ExitStatus, 0) << Describe(files);
    const json listing = Parsed(files);
    EXPECT_EQ(Listing(FactsOf(listing)), Listing(mdir));
    EXPECT_EQ(listing["file_system"]["volume_label"], mdirLabel);
    EXPECT_EQ(listing["file_system"]["type"], GetParam().FatBits == 12 ? "FAT12" : "FAT16");
    EXPECT_EQ(listing["complete"], true);
    // The disk holds what it should: FRAG.BIN starts in the hole between A.BIN and C.BIN and so
    // cannot be in one piece.
    std::map<std::string, json> byPath;
    for (const json& entry : listing["entries"]) {
        byPath[entry["path"]] = entry;
    }
    const uint32_t fragFirst = byPath["/FRAG.BIN"]["first_cluster"];
    EXPECT_GT(fragFirst, byPath["/A.BIN"]["first_cluster"].get<uint32_t>());
    const uint32_t cFirst = byPath["/C.BIN"]["first_cluster"];
    EXPECT_LT(fragFirst, cFirst);
    EXPECT_GT(fragFirst + byPath["/FRAG.BIN"]["clusters"].get<uint32_t>(), cFirst);

    // The attributes as mattrib shows them.
    std::map<std::string, std::string> attributes;
    for (const json& entry : listing["entries"]) {
        std::string set;
        const json& a = entry["attributes"];
        set += a["read_only"].get<bool>() ? "R" : "";
        set += a["hidden"].get<bool>() ? "H" : "";
        set += a["system"].get<bool>() ? "S" : "";
        set += a["archive"].get<bool>() ? "A" : "";
        attributes[entry["path"]] = set;
    }
    EXPECT_EQ(attributes, MattribFacts(raw_));

    // The text form: its last line sums up what mdir lists.
    const ToolResult text = RunQivtool({"files", image_});
    ASSERT_EQ(text.ExitStatus, 0) << Describe(text);
    EXPECT_EQ(text.Stderr, "");
    size_t fileCount = 0;
    size_t folderCount = 0;
    uint64_t bytes = 0;
    for (const ListedFact& fact : mdir) {
        (fact.Folder ? folderCount : fileCount) += 1;
        bytes += fact.Size;
    }
    const std::string summary = std::to_string(fileCount) + " files, " + std::to_string(bytes) +
                                " bytes, 0 files hit; " + std::to_string(folderCount) +
                                " folders\n";
    ASSERT_GE(text.Stdout.size(), summary.size());
    EXPECT_EQ(text.Stdout.substr(text.Stdout.size() - summary.size()), summary) << text.Stdout;

    // The raw disk, read as a drive, lists the same.
    const ToolResult drive = RunQivtool({"files", "--json", raw_});
    ASSERT_EQ(drive.ExitStatus, 0) << Describe(drive);
    const json driveListing = Parsed(drive);
    EXPECT_EQ(driveListing["source"], "drive");
    EXPECT_EQ(listing["source"], "image");
    EXPECT_EQ(driveListing["entries"], listing["entries"]);

    // get --all against mcopy -s -m, which keeps the dates.
    const std::string ours = dir_.File("ours");
    const ToolResult got = RunQivtool({"get", image_, "--all", ours});
    ASSERT_EQ(got.ExitStatus, 0) << Describe(got);
    EXPECT_EQ(got.Stderr, "");
    EXPECT_EQ(got.Stdout, ours + ": " + std::to_string(fileCount) + " files, " +
                              std::to_string(bytes) + " bytes, " + std::to_string(folderCount) +
                              " folders, from " + image_ + "\n");
    std::map<std::string, TreeNode> expected = McopyTree(raw_, dir_.File("theirs"));
    std::map<std::string, TreeNode> written = ReadTree(ours);
    ASSERT_GE(expected.size(), mdir.size());
    EXPECT_EQ(written, expected) << "ours:\n"
                                 << DescribeTree(written) << "mcopy's:\n"
                                 << DescribeTree(expected);

    // One file by a path of long and short names in any case, into a folder named with a slash.
    const std::string single = dir_.File("single");
    ASSERT_EQ(mkdir(single.c_str(), 0755), 0);
    const ToolResult one = RunQivtool({"get", image_, "DOCS\\deep folder/X.C", single + "/"});
    ASSERT_EQ(one.ExitStatus, 0) << Describe(one);
    EXPECT_EQ(one.Stdout, single + "/x.c: 7 bytes, /Docs/Deep Folder/x.c from " + image_ + "\n");
    EXPECT_EQ(ReadTree(single).at("/x.c"), expected.at("/Docs/Deep Folder/x.c"));
}

INSTANTIATE_TEST_SUITE_P(Mkfs, QivtoolFilesAgainstMtools,
                         ::testing::Values(Disk{360, 12}, Disk{720, 12}, Disk{1200, 12},
                                           Disk{1440, 12}, Disk{2880, 12}, Disk{16384, 16}),
                         [](const ::testing::TestParamInfo<Disk>& param) {
                             std::string name = "K";
                             name += std::to_string(param.param.Kilobytes);
                             name += "Fat";
                             name += std::to_string(param.param.FatBits);
                             return name;
                         });

// An image an old transfer padded to a whole number of 512-byte blocks is still an image: listed
// from its records, never taken for a raw disk.
TEST(QivtoolFilesOfAnImage, PaddedToWholeBlocksIsStillAnImage) {
    MtoolsEnvironment environment;
    TempDir dir;
    MakeMtoolsDisk(dir.File("disk.img"), 360, 12);
    ASSERT_EQ(RunQivtool({"pack", dir.File("disk.img"), dir.File("disk.qiv")}).ExitStatus, 0);
    std::string padded = ReadFile(dir.File("disk.qiv"));
    padded.append(512 - padded.size() % 512, '\x1A');
    WriteFile(dir.File("padded.qiv"), padded);
    const ToolResult plain = RunQivtool({"files", "--json", dir.File("disk.qiv")});
    const ToolResult fromPadded = RunQivtool({"files", "--json", dir.File("padded.qiv")});
    ASSERT_EQ(fromPadded.ExitStatus, 0) << Describe(fromPadded);
    EXPECT_EQ(Parsed(fromPadded)["source"], "image");
    EXPECT_EQ(Parsed(fromPadded)["entries"], Parsed(plain)["entries"]);
    // verify reads it as the image it is, the bytes behind its last record named.
    const ToolResult verified = RunQivtool({"verify", dir.File("padded.qiv")});
    EXPECT_NE(verified.Stdout.find("length: 372224 bytes, 188 more than the 372036 that the "
                                   "header count needs\n"),
              std::string::npos)
        << Describe(verified);
    EXPECT_NE(verified.Stdout.find("padded.qiv: NOT whole: 720 sectors; too long"),
              std::string::npos)
        << Describe(verified);
}

TEST(QivtoolFilesOnADrive, ALoopDeviceListsAndCopiesAsItsImageDoes) {
    MtoolsEnvironment environment;
    TempDir dir;
    const std::string raw = dir.File("disk.img");
    MakeMtoolsDisk(raw, 720, 12);
    std::string whyNot;
    std::optional<LoopDevice> loop = LoopDevice::Attach(raw, true, &whyNot);
    if (!loop) {
        GTEST_SKIP() << whyNot;
    }
    const std::string image = dir.File("disk.qiv");
    ASSERT_EQ(RunQivtool({"pack", raw, image}).ExitStatus, 0);
    const ToolResult fromImage = RunQivtool({"files", "--json", image});
    const ToolResult fromDrive = RunQivtool({"files", "--json", loop->Path()});
    ASSERT_EQ(fromDrive.ExitStatus, 0) << Describe(fromDrive);
    EXPECT_EQ(Parsed(fromDrive)["entries"], Parsed(fromImage)["entries"]);
    EXPECT_EQ(Parsed(fromDrive)["source"], "drive");
    const ToolResult got = RunQivtool({"get", loop->Path(), "--all", dir.File("ours")});
    ASSERT_EQ(got.ExitStatus, 0) << Describe(got);
    ASSERT_EQ(RunQivtool({"get", image, "--all", dir.File("fromimage")}).ExitStatus, 0);
    EXPECT_EQ(ReadTree(dir.File("ours")), ReadTree(dir.File("fromimage")));

    // The image diskqiv makes of the drive, as a user backs a floppy up, lists the same.
    const ToolResult backup = RunQivDiskToFile(loop->Path(), dir.File("backup"));
    ASSERT_EQ(backup.ExitStatus, 0) << Describe(backup);
    const ToolResult fromBackup = RunQivtool({"files", "--json", dir.File("backup.QIV")});
    ASSERT_EQ(fromBackup.ExitStatus, 0) << Describe(fromBackup);
    EXPECT_EQ(Parsed(fromBackup)["entries"], Parsed(fromImage)["entries"]);
    EXPECT_EQ(Parsed(fromBackup)["source"], "image");
}

} // namespace
} // namespace qivtest
