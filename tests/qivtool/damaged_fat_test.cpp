// Disks that hold no FAT file system, or a damaged one, through the binary: an ext2 floppy, noise,
// a FAT32 disk, chains that loop or leave the disk, a folder listed twice, names that nothing
// prints, and seeded random damage. Each gives a listing or a one-line reason and status 1, never
// a crash (the sanitizer build runs its own qivtool here), never a control byte on the terminal,
// never a file outside the folder get writes into.
#include "fat_disks.h"
#include "fixtures/child_command.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace qivtest {
namespace {

using nlohmann::json;

constexpr size_t FloppyBytes = 2880 * 512;
constexpr int DataStart = 33; // cluster 2 of a 1.44M floppy
constexpr size_t RootStart = 19 * 512;

std::string Noise(size_t length, uint32_t seed) {
    std::mt19937 engine(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(engine());
    }
    return bytes;
}

void SetLink(std::string& raw, uint32_t cluster, uint32_t value) {
    for (const size_t fat : {size_t{512}, size_t{10 * 512}}) {
        const size_t at = fat + cluster + cluster / 2;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&raw[at]);
        if ((cluster & 1) != 0) {
            bytes[0] = static_cast<uint8_t>((bytes[0] & 0x0F) | ((value << 4) & 0xF0));
            bytes[1] = static_cast<uint8_t>(value >> 4);
        } else {
            bytes[0] = static_cast<uint8_t>(value);
            bytes[1] = static_cast<uint8_t>((bytes[1] & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
}

// The byte offset of the root folder's entry with this stored 11-byte name.
size_t RootEntry(const std::string& raw, const std::string& name11) {
    for (size_t at = RootStart; at < RootStart + 14 * 512; at += 32) {
        if (raw.compare(at, 11, name11) == 0) {
            return at;
        }
    }
    throw std::runtime_error(name11 + " is not in the root folder");
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool HasControlBytes(const std::string& text) {
    for (const char byte : text) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            return true;
        }
    }
    return false;
}

TEST(QivtoolFilesRefusals, DisksThatHoldNoFatFileSystemAreNamedForWhatTheyAre) {
    MtoolsEnvironment environment;
    TempDir dir;
    Mtools({"mkfs.ext2", "-q", "-F", dir.File("ext2.img"), "1440"});
    WriteFile(dir.File("ext2.qiv"), ExpectedImage(ReadFile(dir.File("ext2.img")), 2880));
    WriteFile(dir.File("noise.img"), Noise(FloppyBytes, 7));
    WriteFile(dir.File("noise.qiv"), ExpectedImage(ReadFile(dir.File("noise.img")), 2880));
    Mtools({"mkfs.fat", "-C", "-F", "32", dir.File("fat32.img"), "40000"});
    WriteFile(dir.File("empty.qiv"), ExpectedImage("", 0));
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    struct Case {
        std::string Name;
        std::string Reason; // after "qivtool: NAME: "
        bool Prefix;        // the reason goes on with what the noise happened to hold
    };
    const Case cases[] = {
        {"ext2.qiv", "no FAT file system: an ext2/ext3/ext4 file system, not FAT", false},
        {"ext2.img", "no FAT file system: an ext2/ext3/ext4 file system, not FAT", false},
        {"noise.qiv", "no FAT file system: the boot sector gives ", true},
        {"noise.img", "no FAT file system: the boot sector gives ", true},
        {"fat32.img",
         "no FAT file system: the boot sector describes FAT32 (no root folder area): only FAT12 "
         "and FAT16 are read",
         false},
        {"empty.qiv", "no FAT file system: the boot sector is missing", false},
        {"folder", "neither a block device nor a regular file", false},
        {"missing.qiv", "No such file or directory", false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(c.Name);
        const std::string out = dir.File("out");
        for (const std::vector<std::string>& args : {std::vector<std::string>{"files", path},
                                                     {"files", "--json", path},
                                                     {"get", path, "--all", out},
                                                     {"get", path, "A.TXT", out}}) {
            const ToolResult result = RunQivtool(args);
            EXPECT_EQ(result.ExitStatus, 1) << c.Name << "\n" << Describe(result);
            EXPECT_EQ(result.Stdout, "") << c.Name;
            const std::string expected = "qivtool: " + path + ": " + c.Reason;
            if (c.Prefix) {
                EXPECT_EQ(result.Stderr.rfind(expected, 0), 0u) << result.Stderr;
                EXPECT_EQ(std::count(result.Stderr.begin(), result.Stderr.end(), '\n'), 1);
            } else {
                EXPECT_EQ(result.Stderr, expected + "\n");
            }
            EXPECT_FALSE(Exists(out)) << c.Name;
        }
    }
}

class QivtoolFilesDamaged : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeMtoolsDisk(raw_, 1440, 12);
        WriteFile(image_, ExpectedImage(ReadFile(raw_), 2880));
        const ToolResult listed = RunQivtool({"files", "--json", image_});
        ASSERT_EQ(listed.ExitStatus, 0) << Describe(listed);
        const json listing = json::parse(listed.Stdout);
        for (const json& entry : listing["entries"]) {
            clusters_[entry["path"].get<std::string>()] = entry["first_cluster"];
        }
        theirs_ = McopyTree(raw_, dir_.File("theirs"));
    }

    MtoolsEnvironment environment_;
    TempDir dir_;
    const std::string raw_ = dir_.File("disk.img");
    const std::string image_ = dir_.File("disk.qiv");
    std::map<std::string, uint32_t> clusters_;
    std::map<std::string, TreeNode> theirs_;
};

TEST_F(QivtoolFilesDamaged, BrokenChainsAFolderListedTwiceAndNamesNothingPrints) {
    std::string raw = ReadFile(raw_);
    const uint32_t a = clusters_.at("/A.BIN");
    const uint32_t c = clusters_.at("/C.BIN");
    SetLink(raw, a + 2, a);     // A.BIN's third cluster leads back to its first
    SetLink(raw, c + 1, 0xFF0); // C.BIN's second leads past the disk's last cluster
    // The empty folder's entry leads into Docs, which is listed already.
    const size_t empty = RootEntry(raw, "EMPTYF~1   ");
    raw[empty + 26] = static_cast<char>(clusters_.at("/Docs") & 0xFF);
    raw[empty + 27] = static_cast<char>(clusters_.at("/Docs") >> 8);
    // A short name with a control byte and DEL in it.
    const size_t readme = RootEntry(raw, "README  TXT");
    raw[readme + 4] = '';
    raw[readme + 6] = '';
    // The long name's first part (stored just before its short entry): a bell and half a
    // surrogate pair for its first two characters.
    const size_t part = RootEntry(raw, "ALONGF~1TEX") - 32;
    raw.replace(part + 1, 4, std::string("\x07\x00\x00\xD8", 4));
    WriteFile(image_, ExpectedImage(raw, 2880));

    const ToolResult files = RunQivtool({"files", image_});
    EXPECT_EQ(files.ExitStatus, 1) << Describe(files);
    EXPECT_EQ(files.Stderr, "");
    EXPECT_FALSE(HasControlBytes(files.Stdout)) << files.Stdout;
    const std::string lines[] = {
        "  /A.BIN\n            LOST 17 of 20 sectors (17 unreachable); its chain breaks: cluster " +
            std::to_string(a + 2) + " links back to " + std::to_string(a) +
            ", already in its chain\n",
        "  /C.BIN\n            LOST 18 of 20 sectors (18 unreachable); its chain breaks: cluster " +
            std::to_string(c + 1) + " links to 4080, past the disk\n",
        "  /Docs\n            cross-linked: shares clusters with /Empty Folder\n",
        "  /Empty Folder\n            its entries are not listed again: its clusters are those of "
        "/Docs, listed before\n",
        "  README.TXT    /README.TXT\n",
        "  READ\\x01E\\x7F.TXT  /READ\\x01E\\x7F.TXT\n",
        "  /\\x07\\uD800long file name.text\n",
    };
    for (const std::string& line : lines) {
        const bool present = files.Stdout.find(line) != std::string::npos;
        // The README line is the one that must be gone: its name is another now.
        EXPECT_EQ(present, line.find("README.TXT") == std::string::npos) << line << files.Stdout;
    }

    const std::string out = dir_.File("out");
    const ToolResult got = RunQivtool({"get", "--force", image_, "--all", out});
    EXPECT_EQ(got.ExitStatus, 1) << Describe(got);
    EXPECT_EQ(got.Stderr, "qivtool: " + image_ +
                              ": /Docs: cross-linked: shares clusters with /Empty Folder\n"
                              "qivtool: " +
                              image_ +
                              ": /Empty Folder: its entries are not listed again: its clusters "
                              "are those of /Docs, listed before\n");
    std::map<std::string, TreeNode> expected = theirs_;
    expected["/A.BIN"].Bytes =
        theirs_["/A.BIN"].Bytes.substr(0, 1536) + std::string(10000 - 1536, '\0');
    expected["/C.BIN"].Bytes =
        theirs_["/C.BIN"].Bytes.substr(0, 1024) + std::string(10000 - 1024, '\0');
    expected["/READ\\x01E\\x7F.TXT"] = theirs_["/README.TXT"];
    expected.erase("/README.TXT");
    expected["/\\x07\\uD800long file name.text"] = theirs_["/A long file name.text"];
    expected.erase("/A long file name.text");
    expected["/Empty Folder"].ModifiedSeconds = theirs_["/Docs"].ModifiedSeconds;
    EXPECT_EQ(ReadTree(out), expected) << DescribeTree(ReadTree(out));
    EXPECT_EQ(DirectoryEntries(dir_.Path()),
              (std::vector<std::string>{"disk.img", "disk.qiv", "out", "theirs"}));
}

// One of the ways a disk or its image goes bad, at random.
void Damage(std::mt19937& random, std::string& raw) {
    const auto below = [&](uint32_t limit) {
        return std::uniform_int_distribution<uint32_t>(0, limit - 1)(random);
    };
    switch (below(6)) {
    case 0: // the boot sector's parameters
        raw[11 + below(51)] = static_cast<char>(below(256));
        break;
    case 1: // the FATs: a byte, or a link that loops, leaves the disk or is free
        if (below(2) == 0) {
            raw[512 + below(18 * 512)] = static_cast<char>(below(256));
        } else {
            SetLink(raw, 2 + below(120), below(2) == 0 ? 2 + below(120) : below(4096));
        }
        break;
    case 2: // the root folder's entries
        for (uint32_t k = 1 + below(8); k > 0; --k) {
            raw[RootStart + below(14 * 512)] = static_cast<char>(below(256));
        }
        break;
    case 3: // the first data clusters, where the folders are
        for (uint32_t k = 1 + below(40); k > 0; --k) {
            raw[DataStart * 512 + below(120 * 512)] = static_cast<char>(below(256));
        }
        break;
    case 5: // no file system left: the boot sector and each FAT copy's start are noise
        for (const size_t sector : {0, 1, 10}) {
            raw.replace(sector * 512, 512, Noise(512, below(1000)));
        }
        break;
    default: { // a whole sector of noise
        const size_t sector = below(DataStart + 120);
        raw.replace(sector * 512, 512, Noise(512, below(1000)));
        break;
    }
    }
}

// And the image: records not read, damaged, or past a cut.
void DamageImage(std::mt19937& random, std::string& image) {
    const auto below = [&](uint32_t limit) {
        return std::uniform_int_distribution<uint32_t>(0, limit - 1)(random);
    };
    const int64_t record = 1 + below(DataStart + 120);
    switch (below(4)) {
    case 0:
        image.replace(RecordOffset(record), ImageRecordBytes,
                      std::string(4, '\xFF') + std::string(512, '\0'));
        break;
    case 1:
        FlipDataByte(image, record, below(512));
        break;
    case 2:
        image.resize(RecordOffset(record) + below(ImageRecordBytes));
        break;
    default:
        break;
    }
}

TEST_F(QivtoolFilesDamaged, SeededDamageGivesAListingOrAReasonAndNeverACrash) {
    static const std::regex Summary(
        "(^|\n)[0-9]+ files?, [0-9]+ bytes, [0-9]+ files? hit( \\([0-9]+ sectors? lost\\))?; "
        "[0-9]+ folders?(, [0-9]+ hit)?(; [0-9]+ cross-linked)?(; [0-9]+ renamed, [a-z ]+)?\n$");
    const std::string clean = ReadFile(raw_);
    int refused = 0;
    int listedWhole = 0;
    int listedDamaged = 0;
    for (uint32_t run = 0; run < 40; ++run) {
        std::mt19937 random(run);
        std::string raw = clean;
        for (uint32_t k = 1 + run % 4; k > 0; --k) {
            Damage(random, raw);
        }
        std::string image = ExpectedImage(raw, 2880);
        DamageImage(random, image);
        WriteFile(image_, image);
        std::string what = "run ";
        what += std::to_string(run);

        const ToolResult files = RunQivtool({"files", image_});
        ASSERT_EQ(files.Signal, 0) << what << "\n" << Describe(files);
        EXPECT_TRUE(files.ExitStatus == 0 || files.ExitStatus == 1) << what << Describe(files);
        EXPECT_FALSE(HasControlBytes(files.Stdout)) << what;
        if (files.Stdout.empty()) {
            ++refused;
            EXPECT_EQ(files.Stderr.rfind("qivtool: " + image_ + ": no FAT file system: ", 0), 0u)
                << what << "\n"
                << files.Stderr;
        } else {
            EXPECT_EQ(files.Stderr, "") << what;
            EXPECT_TRUE(std::regex_search(files.Stdout, Summary)) << what << "\n" << files.Stdout;
            listedWhole += files.ExitStatus == 0 ? 1 : 0;
            listedDamaged += files.ExitStatus == 1 ? 1 : 0;
        }

        const std::string out = dir_.File(std::string("out").append(std::to_string(run)));
        const ToolResult got = RunQivtool({"get", "--force", image_, "--all", out});
        ASSERT_EQ(got.Signal, 0) << what << "\n" << Describe(got);
        EXPECT_TRUE(got.ExitStatus == 0 || got.ExitStatus == 1) << what << Describe(got);
        EXPECT_FALSE(HasControlBytes(got.Stdout + got.Stderr)) << what;
        std::istringstream complaints(got.Stderr);
        for (std::string line; std::getline(complaints, line);) {
            EXPECT_EQ(line.rfind("qivtool: ", 0), 0u) << what << ": " << line;
        }
        if (Exists(out)) {
            for (const auto& [path, node] : ReadTree(out)) {
                EXPECT_FALSE(path.ends_with(".part")) << what << ": " << path;
            }
        }
        if (HasFailure()) {
            return; // one seed to follow is enough
        }
    }
    // The seeds reach every outcome: a refusal, a damaged listing, and damage that hit nothing.
    EXPECT_GT(refused, 0);
    EXPECT_GT(listedDamaged, 0);
    EXPECT_GT(listedWhole, 0);
    // Nothing was written beside the folders get was given.
    for (const std::string& name : DirectoryEntries(dir_.Path())) {
        EXPECT_TRUE(name == "disk.img" || name == "disk.qiv" || name == "theirs" ||
                    name.rfind("out", 0) == 0)
            << name;
    }
}

} // namespace
} // namespace qivtest
