// info: the header count, the length, the boot sector's parameters, the format and the verdict.
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "system_digests.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace qivtest {
namespace {

// A raw disk of `total` sectors whose boot sector names the geometry.
std::string RawWithGeometry(int total, int sectorsPerTrack, int heads) {
    std::string raw = MakeRawDisk(total);
    // Both fields are 16 bits, low byte first: 258 heads are stored as 2 and then 1, so a reader
    // of byte 26 alone would see 2 heads.
    raw[24] = static_cast<char>(sectorsPerTrack & 0xFF);
    raw[25] = static_cast<char>(sectorsPerTrack >> 8);
    raw[26] = static_cast<char>(heads & 0xFF);
    raw[27] = static_cast<char>(heads >> 8);
    return raw;
}

std::string LineOf(const std::string& text, const std::string& label) {
    // The newline in front ties the match to the start of a line. The text's first line has none
    // before it, so rfind with position 0 looks for the label there and nowhere else.
    const size_t at = text.find("\n" + label);
    const size_t start = at == std::string::npos ? text.rfind(label, 0) : at + 1;
    // A missing label gives an empty string, which fails the caller's comparison instead of
    // throwing from substr.
    if (start == std::string::npos) {
        return std::string();
    }
    return text.substr(start, text.find('\n', start) - start);
}

// Each call overwrites the same image.qiv in `dir`, so a loop over cases needs just one TempDir.
ToolResult InfoOf(const TempDir& dir, const std::string& image) {
    WriteFile(dir.File("image.qiv"), image);
    return RunQivtool({"info", dir.File("image.qiv")});
}

// Compares the whole output at once, so a line added, dropped or moved fails here, where the tests
// below look at single lines. The sizes follow from 720 sectors: with the header there are 721
// records of 516 bytes, 372036 in all, and the content is 720 * 512 = 368640 bytes.
TEST(QivtoolInfo, ShowsEveryParameterOfAFat12Floppy) {
    TempDir dir;
    MakeFat12Disk(dir.File("floppy.img"), 360);
    const std::string image = dir.File("floppy.qiv");
    WriteFile(image, ExpectedImage(ReadFile(dir.File("floppy.img")), 720));
    // Taken of the raw disk and not of floppy.qiv: the digests info prints must be those of the
    // sectors alone, without the header record and the checksums.
    const FileDigests digests = SystemDigestsOf(dir.File("floppy.img"));
    const ToolResult result = RunQivtool({"info", image});
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(result.Stdout,
              "image:              " + image +
                  "\n"
                  "header count:       720\n"
                  "file length:        372036 bytes, as the header count needs\n"
                  "boot sector:        record 1, checksum right\n"
                  "OEM name:           \"mkfs.fat\"\n"
                  "bytes per sector:   512\n"
                  "total sectors:      720\n"
                  "media descriptor:   0xFD\n"
                  "sectors per track:  9\n"
                  "heads:              2\n"
                  "FATs:               2\n"
                  "format:             360K\n"
                  "content:            720 sectors, 368640 bytes, every checksum right\n"
                  "SHA-256:            " +
                  digests.Sha256 +
                  "\n"
                  "MD5:                " +
                  digests.Md5 +
                  "\n"
                  "verdict:            whole: 720 sectors, 360K floppy, every checksum right\n");
    EXPECT_EQ(result.Stderr, "");
}

// A format needs total, sectors per track and heads to fit together. A geometry that fits none is
// shown as unknown but is no damage, so the exit status stays 0.
TEST(QivtoolInfo, TellsTheFloppyFormatFromTheBootParameters) {
    struct Case {
        int Total;
        int SectorsPerTrack;
        int Heads;
        const char* Format;
    };
    // The unknown cases are near misses. 720/18/1 has the total of a 360K floppy and the same 18
    // sectors for each cylinder, but one head instead of two. The last has 258 heads, whose low
    // byte is 2: it would pass for 360K if the high byte were ignored.
    const Case cases[] = {
        {320, 8, 1, "160K"},     {360, 9, 1, "180K"},     {640, 8, 2, "320K"},
        {720, 9, 2, "360K"},     {1440, 9, 2, "720K"},    {2400, 15, 2, "1.2M"},
        {2880, 18, 2, "1.44M"},  {5760, 36, 2, "2.88M"},  {720, 18, 1, "unknown"},
        {1440, 9, 1, "unknown"}, {800, 10, 2, "unknown"}, {720, 9, 2 + 256, "unknown"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string raw = RawWithGeometry(c.Total, c.SectorsPerTrack, c.Heads);
        const ToolResult result = InfoOf(dir, ExpectedImage(raw, c.Total));
        const std::string label = std::to_string(c.Total) + "/" +
                                  std::to_string(c.SectorsPerTrack) + "/" + std::to_string(c.Heads);
        EXPECT_EQ(result.ExitStatus, 0) << label << "\n" << Describe(result);
        EXPECT_EQ(LineOf(result.Stdout, "format:"), std::string("format:             ") + c.Format)
            << label;
        EXPECT_EQ(LineOf(result.Stdout, "heads:"), "heads:              " + std::to_string(c.Heads))
            << label;
    }
}

// Each case changes one thing in a whole image of 100 sectors, 101 records or 52116 bytes, and
// expects the exact verdict. One change can give several findings, joined by semicolons in a fixed
// order: an impossible header count, then the length, then a boot sector that disagrees with the
// header.
TEST(QivtoolInfo, VerdictNamesEachKindOfDamage) {
    const std::string raw = MakeRawDisk(100);
    const std::string whole = ExpectedImage(raw, 100);
    struct Case {
        const char* Name;
        std::string Image;
        const char* Length;
        const char* Verdict;
    };
    std::string headerLess = whole;
    // Only the header changes: the boot sector still gives 100 sectors, so the verdict names both
    // the length and the disagreement.
    SetHeaderCount(headerLess, 99);
    std::string headerMore = whole;
    SetHeaderCount(headerMore, 101);
    std::string headerHuge = whole;
    SetHeaderCount(headerHuge, 100000);
    std::string badBoot = whole;
    // Byte 300 lies outside the boot parameters that info shows, so the checksum is the only
    // finding.
    FlipDataByte(badBoot, 1, 300);
    const Case cases[] = {
        {"cut inside record 50", whole.substr(0, RecordOffset(50) + 258),
         "26058 bytes, 26058 short of the 52116 the header count needs",
         "damaged: cut short, 51 of 100 sector records missing"},
        {"longer by 7 bytes", whole + "1234567",
         "52123 bytes, 7 more than the 52116 the header count needs",
         "damaged: 7 bytes behind the last record"},
        {"header count lowered", headerLess,
         "52116 bytes, 516 more than the 51600 the header count needs",
         "damaged: 516 bytes behind the last record; the boot sector gives 100 sectors, the "
         "header 99"},
        {"header count raised", headerMore,
         "52116 bytes, 516 short of the 52632 the header count needs",
         "damaged: cut short, 1 of 101 sector records missing; the boot sector gives 100 sectors, "
         "the header 101"},
        {"header count beyond a disk", headerHuge,
         "52116 bytes, 51548400 short of the 51600516 the header count needs",
         "damaged: the header count 100000 is no disk's sector count; cut short, 99900 of 100000 "
         "sector records missing; the boot sector gives 100 sectors, the header 100000"},
        {"boot sector record damaged", badBoot, "52116 bytes, as the header count needs",
         "damaged: the boot sector's record has a bad checksum"},
        {"1024 bytes per sector", ExpectedImage(MakeRawDisk(100, 1024), 100),
         "52116 bytes, as the header count needs",
         "damaged: the boot sector gives 1024 bytes per sector"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const ToolResult result = InfoOf(dir, c.Image);
        EXPECT_EQ(result.ExitStatus, 1) << c.Name << "\n" << Describe(result);
        EXPECT_EQ(LineOf(result.Stdout, "file length:"),
                  std::string("file length:        ") + c.Length)
            << c.Name;
        EXPECT_EQ(LineOf(result.Stdout, "verdict:"),
                  std::string("verdict:            ") + c.Verdict)
            << c.Name;
    }
    // The table checks only the length and the verdict, so the boot sector's own line is looked at
    // here.
    const ToolResult boot = InfoOf(dir, badBoot);
    EXPECT_EQ(LineOf(boot.Stdout, "boot sector:"), "boot sector:        record 1, checksum WRONG");
}

// The header-only images older copies wrote hold no sector of their disk: described, never a
// success.
TEST(QivtoolInfo, AnImageWithoutSectorsIsEmpty) {
    TempDir dir;
    for (int count : {0, -1, -32768}) {
        // The boot sector's total is a 16-bit field, so it gets the count's low 16 bits: -1
        // becomes 65535 and -32768 becomes 32768. The header count must still be printed with its
        // sign.
        const std::string raw = MakeRawDisk(4, 512, count & 0xFFFF);
        const ToolResult result = InfoOf(dir, ExpectedImage(raw, count));
        EXPECT_EQ(result.ExitStatus, 1) << count << "\n" << Describe(result);
        EXPECT_EQ(LineOf(result.Stdout, "header count:"),
                  "header count:       " + std::to_string(count));
        EXPECT_EQ(LineOf(result.Stdout, "boot sector:"),
                  "boot sector:        none, the file ends before record 1 is complete");
        EXPECT_EQ(LineOf(result.Stdout, "verdict:"),
                  "verdict:            empty: the header count gives no sectors");
    }
}

TEST(QivtoolInfo, AFileShorterThanAHeaderIsNoImage) {
    TempDir dir;
    // An empty file, one that holds the four bytes of the count and nothing more, and one a single
    // byte short of the header record. All are refused on stderr, with no verdict on stdout.
    for (size_t length : {size_t{0}, size_t{4}, size_t{515}}) {
        const ToolResult result = InfoOf(dir, std::string(length, '\x05'));
        EXPECT_EQ(result.ExitStatus, 1) << length;
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, "qivtool: " + dir.File("image.qiv") +
                                     ": too short for an image: " + std::to_string(length) +
                                     " bytes, and the header record alone is 516\n");
    }
}

// ESC [2J would clear a terminal's screen. The quote and the backslash are escaped too, because
// the name is printed between quotes and a backslash starts an escape; otherwise the name could
// imitate either.
TEST(QivtoolInfo, OemNameBytesCannotReachTheTerminal) {
    std::string raw = MakeRawDisk(10);
    // The length 8 is the field's full width, so the bytes behind the name stay where they are.
    // The image is made afterwards, from the changed sector.
    raw.replace(3, 8, std::string("AB\x1b[2J\"\\", 8));
    TempDir dir;
    const ToolResult result = InfoOf(dir, ExpectedImage(raw, 10));
    EXPECT_EQ(LineOf(result.Stdout, "OEM name:"), "OEM name:           \"AB\\x1B[2J\\x22\\x5C\"");
    EXPECT_EQ(result.Stdout.find('\x1b'), std::string::npos);
}

} // namespace
} // namespace qivtest

namespace qivtest {
namespace {

TEST(QivtoolInfo, ARawDiskImageIsNamedAsOneWithPack) {
    TempDir dir;
    const std::string raw = dir.File("floppy.img");
    MakeFat12Disk(raw, 1440);
    std::string handMade = MakeRawDisk(100);
    // Gives the hand-made disk a FAT media descriptor. Its 100 sectors are no floppy's size, so
    // the message must not depend on a known format.
    handMade[21] = '\xF8';
    WriteFile(dir.File("hand.img"), handMade);
    struct Case {
        std::string Path;
        int Sectors;
    };
    for (const Case& c : {Case{raw, 2880}, Case{dir.File("hand.img"), 100}}) {
        // Both subcommands must refuse in the same words, with nothing on stdout for a script to
        // take as a result.
        for (const char* subcommand : {"info", "verify"}) {
            const ToolResult result = RunQivtool({subcommand, c.Path});
            EXPECT_EQ(result.ExitStatus, 1) << subcommand << "\n" << Describe(result);
            EXPECT_EQ(result.Stdout, "") << subcommand;
            EXPECT_EQ(result.Stderr, "qivtool: " + c.Path + ": looks like a raw disk image (" +
                                         std::to_string(c.Sectors) +
                                         " sectors of 512 bytes behind a FAT boot sector), not a "
                                         "QIV image; 'qivtool pack " +
                                         c.Path + " IMAGE' makes a QIV image of it\n")
                << subcommand;
        }
    }
}

TEST(QivtoolInfo, OnlyWhatLooksLikeARawDiskIsTakenForOne) {
    // Each of these misses one mark of a raw disk, so it is read as a (damaged) image.
    std::string notSectors = MakeRawDisk(100);
    // Set here and in the third case so that the media descriptor is right and only the mark named
    // in the table is missing.
    notSectors[21] = '\xF8';
    notSectors += "x";
    std::string noFatMedia = MakeRawDisk(100);
    noFatMedia[21] = '\x12';
    std::string noJumpNorSignature = MakeRawDisk(100);
    noJumpNorSignature[21] = '\xF8';
    // Both are cleared together, since the mark this case misses is having at least one of them.
    noJumpNorSignature[0] = '\0';
    noJumpNorSignature[510] = '\0';
    const struct {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"length not whole sectors", notSectors},
        {"no FAT media descriptor", noFatMedia},
        {"neither jump nor signature", noJumpNorSignature},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const ToolResult result = InfoOf(dir, c.Bytes);
        // An empty stderr shows the file was not refused as a raw disk; the damaged verdict on
        // stdout shows it was read as an image.
        EXPECT_EQ(result.Stderr, "") << c.Name;
        EXPECT_NE(LineOf(result.Stdout, "verdict:").find("damaged: "), std::string::npos)
            << c.Name << "\n"
            << result.Stdout;
    }
    // An image whose length happens to be whole sectors (128 records) is an image.
    const ToolResult image = InfoOf(dir, ExpectedImage(MakeRawDisk(127), 127));
    EXPECT_EQ(image.ExitStatus, 0) << Describe(image);
    EXPECT_EQ(LineOf(image.Stdout, "file length:"),
              "file length:        66048 bytes, as the header count needs");
}

} // namespace
} // namespace qivtest
