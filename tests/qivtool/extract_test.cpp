// extract: the raw disk image of a whole image; a damaged one only with --force; the output
// appears under its name only when complete.
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace qivtest {
namespace {

// Runs the extract subcommand on images built in memory and compares exit status, messages, output
// bytes and folder contents with what a 300-sector disk should give. The fixture makes the raw
// disk and its whole image; a test damages a copy where needed, and a helper stores it and runs
// the tool on it. Listing the folder afterwards matters as much as the messages, since it shows a
// leftover partial output under whatever name. The last two tests call the tool directly because
// they need other targets.
mode_t CurrentUmask() {
    // The mask can be read only by setting it, so it is zero for a moment and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

class QivtoolExtract : public ::testing::Test {
  protected:
    // Overwrites the image on each call but leaves out_ alone, so a test can place an older output
    // there first. Flags go before the two paths, and the result comes back unchecked.
    ToolResult Extract(const std::string& imageBytes, std::vector<std::string> flags = {},
                       const ToolOptions& options = {}) {
        WriteFile(image_, imageBytes);
        std::vector<std::string> args = {"extract"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.push_back(image_);
        args.push_back(out_);
        return RunQivtool(args, options);
    }
    TempDir dir_;
    // Members initialise in order of declaration: dir_ must come before the paths made from it,
    // and raw_ before whole_.
    const std::string image_ = dir_.File("disk.qiv");
    const std::string out_ = dir_.File("disk.img");
    const std::string raw_ = MakeRawDisk(300);
    const std::string whole_ = ExpectedImage(raw_, 300);
};

TEST_F(QivtoolExtract, GivesTheRawDiskAndReplacesAnOlderFile) {
    // Longer than the 153600 bytes to come, so a tail left from the older file would show in the
    // comparison.
    WriteFile(out_, std::string(400000, 'o'));
    const ToolResult result = Extract(whole_);
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(ReadFile(out_), raw_);
    EXPECT_EQ(result.Stdout, out_ + ": 300 sectors, 153600 bytes, from " + image_ + "\n");
    EXPECT_EQ(DirectoryEntries(dir_.Path()), (std::vector<std::string>{"disk.img", "disk.qiv"}));
    struct stat info;
    ASSERT_EQ(stat(out_.c_str(), &info), 0);
    // A new file's usual mode, for example 0644 under a umask of 022; a private temporary file's
    // 0600 would fail here.
    EXPECT_EQ(info.st_mode & 07777, 0666 & ~CurrentUmask());
}

// An empty raw image is no disk's: a header alone is refused, and nothing is written.
TEST_F(QivtoolExtract, AnImageWithoutSectorsIsRefused) {
    const ToolResult result = Extract(ExpectedImage(raw_, 0));
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_NE(result.Stderr.find(": the header alone (count 0), no sector of a disk; " + out_ +
                                 " not written\n"),
              std::string::npos)
        << result.Stderr;
    EXPECT_FALSE(std::filesystem::exists(out_));
    EXPECT_FALSE(std::filesystem::exists(out_ + ".part"));
}

TEST_F(QivtoolExtract, RefusesADamagedImageAndWritesNothing) {
    std::string badCheck = whole_;
    FlipDataByte(badCheck, 42, 7);
    std::string higher = whole_;
    SetHeaderCount(higher, 301);
    struct Case {
        const char* Name;
        std::string Image;
        // Compared as a prefix of standard output, so an entry may stop before details that it
        // does not pin down.
        const char* Listing;
    };
    const Case cases[] = {
        {"bad checksum", badCheck, "record 42 (sector 41): bad checksum"},
        {"cut short", whole_.substr(0, RecordOffset(250) + 3),
         "record 250 (sector 249): cut short: 3 of 516 bytes\n"},
        {"longer", whole_ + std::string(516, '\0'), "length: 155832 bytes, 516 more"},
        {"header count raised", higher, "record 301 (sector 300): missing\n"},
    };
    for (const Case& c : cases) {
        for (bool earlierOutput : {false, true}) {
            if (earlierOutput) {
                WriteFile(out_, "an older disk");
            } else {
                // The previous case leaves its older disk behind; on the very first pass there is
                // nothing to remove and the failure is ignored.
                unlink(out_.c_str());
            }
            const ToolResult result = Extract(c.Image);
            EXPECT_EQ(result.ExitStatus, 1) << c.Name << "\n" << Describe(result);
            EXPECT_EQ(result.Stdout.rfind(c.Listing, 0), 0u) << c.Name << "\n" << result.Stdout;
            EXPECT_NE(result.Stderr.find("qivtool: " + image_ + ": not whole ("), std::string::npos)
                << c.Name << "\n"
                << result.Stderr;
            EXPECT_NE(result.Stderr.find(out_ + " not written, --force writes it anyway"),
                      std::string::npos)
                << c.Name;
            if (earlierOutput) {
                EXPECT_EQ(ReadFile(out_), "an older disk") << c.Name;
            } else {
                EXPECT_EQ(DirectoryEntries(dir_.Path()), std::vector<std::string>{"disk.qiv"})
                    << c.Name;
            }
        }
    }
}

TEST_F(QivtoolExtract, ForceKeepsBadSectorsAsStoredAndZerosTheMissing) {
    // Records 1 to 289 stay complete, and record 290 keeps 200 of its 516 bytes.
    std::string damaged = whole_.substr(0, RecordOffset(290) + 200);
    FlipDataByte(damaged, 5, 100);
    const ToolResult result = Extract(damaged, {"--force"});
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);

    // The 289 complete records give sectors 0 to 288. The cut record's bytes are dropped, so its
    // sector and the ten after it are zeros, 11 in all.
    std::string expected = raw_.substr(0, 289 * 512) + std::string(11 * 512, '\0');
    // Record 5 holds sector 4, so its flipped byte 100 lands at 4 * 512 + 100 = 2148 and stays
    // flipped in the output.
    expected[4 * 512 + 100] ^= 0x01;
    EXPECT_EQ(ReadFile(out_), expected);
    EXPECT_NE(result.Stdout.find("record 5 (sector 4): bad checksum"), std::string::npos);
    EXPECT_NE(result.Stdout.find("record 290 (sector 289): cut short: 200 of 516 bytes\n"
                                 "records 291 to 300 (sectors 290 to 299): missing\n"),
              std::string::npos)
        << result.Stdout;
    EXPECT_NE(result.Stdout.find(out_ + ": 300 sectors, 153600 bytes, from " + image_ +
                                 " (1 with bad checksums as stored, 11 missing as zeros)\n"),
              std::string::npos)
        << result.Stdout;
}

TEST_F(QivtoolExtract, ForceLeavesOutBytesBehindTheLastRecord) {
    const ToolResult result = Extract(whole_ + "trailing", {"-f"});
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(ReadFile(out_), raw_);
}

TEST_F(QivtoolExtract, AHeaderCountNoDiskHasIsRefusedEvenWithForce) {
    std::string image = whole_;
    // Zeros for every missing sector would make this an 8 GiB file, 16777216 * 512 bytes.
    SetHeaderCount(image, 1 << 24);
    const ToolResult result = Extract(image, {"--force"});
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(result.Stderr, "qivtool: " + image_ +
                                 ": the header count 16777216 is no disk's sector count; " + out_ +
                                 " not written\n");
    EXPECT_EQ(DirectoryEntries(dir_.Path()), std::vector<std::string>{"disk.qiv"});
}

TEST_F(QivtoolExtract, AFailedWriteLeavesNoFileBehind) {
    ToolOptions options;
    // Below the 153600 bytes of the output, so writing fails partway.
    options.FileSizeLimit = 100000;
    const ToolResult result = Extract(whole_, {}, options);
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(result.Stderr, "qivtool: " + out_ + ": File too large\n");
    EXPECT_EQ(DirectoryEntries(dir_.Path()), std::vector<std::string>{"disk.qiv"});
}

TEST_F(QivtoolExtract, NeverReplacesWhatIsNotARegularFile) {
    WriteFile(image_, whole_);
    const std::string device = dir_.File("null");
    // Needs the privilege to create device nodes; without it the test stops here. On Linux, 1 and
    // 3 are the numbers of the null device.
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const std::string folder = dir_.File("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const std::string& target : {device, folder}) {
        const ToolResult result = RunQivtool({"extract", image_, target});
        EXPECT_EQ(result.ExitStatus, 1) << target << "\n" << Describe(result);
        EXPECT_EQ(result.Stderr, "qivtool: " + target + ": exists and is not a regular file\n");
    }
    // Renaming a finished file over the node would leave a regular file in its place, which the
    // messages alone would not reveal.
    struct stat info;
    ASSERT_EQ(stat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(DirectoryEntries(dir_.Path()),
              (std::vector<std::string>{"disk.qiv", "folder", "null"}));
}

TEST_F(QivtoolExtract, AMissingFolderIsNamed) {
    WriteFile(image_, whole_);
    const std::string target = dir_.File("no/such/disk.img");
    const ToolResult result = RunQivtool({"extract", image_, target});
    EXPECT_EQ(result.ExitStatus, 1);
    // The message must give the path as the user typed it, not a temporary name or the missing
    // parent.
    EXPECT_EQ(result.Stderr, "qivtool: " + target + ": No such file or directory\n");
}

} // namespace
} // namespace qivtest
