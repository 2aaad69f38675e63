// map: one row per track and one cell per sector, plain through a pipe, in colour on a terminal.
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "pty_run.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace qivtest {
namespace {

// Writes the geometry into the FAT boot sector's fields, low byte first: sectors per track at
// bytes 24 and 25, heads at 26 and 27. 256 heads become 0x00, 0x01. Callers build the image from
// the result, so its checksums cover the new bytes.
std::string RawWithGeometry(int total, int sectorsPerTrack, int heads) {
    std::string raw = MakeRawDisk(total);
    raw[24] = static_cast<char>(sectorsPerTrack & 0xFF);
    raw[25] = static_cast<char>(sectorsPerTrack >> 8);
    raw[26] = static_cast<char>(heads & 0xFF);
    raw[27] = static_cast<char>(heads >> 8);
    return raw;
}

// 60 sectors of 10 a track on 2 heads; record 14 (sector 13: cylinder 0, head 1, its 4th sector)
// has a bad checksum, and the file ends inside record 55, so sectors 54 to 59 are missing.
std::string DamagedSixtySectors() {
    std::string image = ExpectedImage(RawWithGeometry(60, 10, 2), 60);
    // Changed after the image is built, so the stored checksum no longer fits the data.
    FlipDataByte(image, 14, 9);
    // Records 1 to 54 stay whole; the 200 bytes left of record 55 do not make a sector, so the map
    // shows it as missing.
    return image.substr(0, RecordOffset(55) + 200);
}

// The output after the heading, shared by the pipe and terminal tests. Sector 13 is 10 + 3, the
// fourth cell of the second track; the last track holds sectors 50 to 59, of which four are good.
// 60 - 1 - 6 leaves 53 good.
const char* const DamagedSixtyRows[] = {
    "cyl  head  sectors 1 to 10",
    "  0     0  ..........",
    "  0     1  ...X......",
    "  1     0  ..........",
    "  1     1  ..........",
    "  2     0  ..........",
    "  2     1  ....??????",
    "legend:  . good  X bad checksum  ? missing",
    "60 sectors: 53 good, 1 bad checksum, 6 missing",
};

TEST(QivtoolMap, ThroughAPipeEachSectorIsAPlainCharacter) {
    TempDir dir;
    const std::string image = dir.File("disk.qiv");
    WriteFile(image, DamagedSixtySectors());
    const ToolResult result = RunQivtool({"map", image});
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    // 60 sectors / (2 heads * 10 a track) = 3 cylinders. The heading holds the path, which changes
    // with each run, so it is not among the shared rows.
    std::string expected =
        image + ": 60 sectors; 3 cylinders, 2 heads, 10 sectors a track (from the boot sector)\n";
    for (const char* row : DamagedSixtyRows) {
        expected += std::string(row) + "\n";
    }
    EXPECT_EQ(result.Stdout, expected);
    EXPECT_EQ(result.Stderr, "");

    WriteFile(image, ExpectedImage(RawWithGeometry(60, 10, 2), 60));
    const ToolResult whole = RunQivtool({"map", image});
    EXPECT_EQ(whole.ExitStatus, 0) << Describe(whole);
    // The newlines on both sides pin the whole row: the last track, partly missing before, now has
    // ten good cells and nothing after them.
    EXPECT_NE(whole.Stdout.find("\n  2     1  ..........\n"), std::string::npos) << whole.Stdout;
}

TEST(QivtoolMap, GeometryFromTheBootSectorTheFormatOrAFixedWidth) {
    std::string badBoot = ExpectedImage(RawWithGeometry(720, 9, 2), 720);
    // Byte 400 is outside the geometry fields, which still read 9 and 2. The bad checksum alone
    // must make map turn to the sector count.
    FlipDataByte(badBoot, 1, 400);
    struct Case {
        const char* Name;
        std::string Image;
        std::string Heading; // after "<image>: "
        std::string FirstRow;
        std::string LastRow;
        // Rows of cells only, without the headings, the legend and the counts.
        size_t Rows;
    };
    // The geometry falls back in steps: the boot sector, then a floppy format with that sector
    // count, then rows 64 wide labelled by their first sector. 25 sectors of 8 a track fill three
    // tracks and leave one cell in a fourth; 100 sectors without geometry make rows of 64 and 36.
    const Case cases[] = {
        {"boot sector", ExpectedImage(RawWithGeometry(720, 9, 2), 720),
         "720 sectors; 40 cylinders, 2 heads, 9 sectors a track (from the boot sector)",
         "  0     0  .........", " 39     1  .........", 80},
        {"a partial last track", ExpectedImage(RawWithGeometry(25, 8, 1), 25),
         "25 sectors; 4 cylinders, 1 head, 8 sectors a track (from the boot sector)",
         "  0     0  ........", "  3     0  .", 4},
        {"boot record damaged, a known format", badBoot,
         "720 sectors; 40 cylinders, 2 heads, 9 sectors a track (of a 360K floppy, by the sector "
         "count)",
         "  0     0  X........", " 39     1  .........", 80},
        {"no sectors per track, a known format", ExpectedImage(RawWithGeometry(1440, 0, 2), 1440),
         "1440 sectors; 80 cylinders, 2 heads, 9 sectors a track (of a 720K floppy, by the sector "
         "count)",
         "  0     0  .........", " 79     1  .........", 160},
        {"heads beyond a disk's, no known format", ExpectedImage(RawWithGeometry(100, 9, 256), 100),
         "100 sectors (no geometry known)", "     0  " + std::string(64, '.'),
         "    64  " + std::string(36, '.'), 2},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string image = dir.File("disk.qiv");
        WriteFile(image, c.Image);
        const ToolResult result = RunQivtool({"map", image});
        std::vector<std::string> lines;
        for (size_t at = 0; at < result.Stdout.size();) {
            const size_t end = result.Stdout.find('\n', at);
            lines.push_back(result.Stdout.substr(at, end - at));
            at = end + 1;
        }
        // Heading, column heading, the rows, the legend, the counts.
        ASSERT_EQ(lines.size(), c.Rows + 4) << c.Name << "\n" << result.Stdout;
        EXPECT_EQ(lines[0], image + ": " + c.Heading) << c.Name;
        EXPECT_EQ(lines[2], c.FirstRow) << c.Name;
        // Rows start at index 2, so the last is at Rows + 1: with 80 rows, index 81 of 84 lines.
        EXPECT_EQ(lines[c.Rows + 1], c.LastRow) << c.Name;
    }
}

TEST(QivtoolMap, AnImageWithoutSectorsHasNothingToMap) {
    TempDir dir;
    // The disk has four sectors but the header count is 0, and map goes by the count.
    WriteFile(dir.File("disk.qiv"), ExpectedImage(MakeRawDisk(4), 0));
    const ToolResult result = RunQivtool({"map", dir.File("disk.qiv")});
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    // The message takes the place of the whole map, on standard output, though the status is 1.
    EXPECT_EQ(result.Stdout,
              dir.File("disk.qiv") + ": no sectors to map: the header count gives none\n");
}

TEST(QivtoolMap, OnATerminalTheCellsAreColoured) {
    TempDir dir;
    const std::string image = dir.File("disk.qiv");
    WriteFile(image, DamagedSixtySectors());
    const PtyResult result = RunQivtoolOnPty({"map", image});
    EXPECT_EQ(result.ExitStatus, 1) << result.Bytes;
    // The same characters and legend as through a pipe, so nothing rests on colour alone.
    for (size_t row = 0; row < std::size(DamagedSixtyRows); ++row) {
        // The terminal's row 0 is the heading, so each shared row stands one lower than its index.
        EXPECT_EQ(result.RowText(static_cast<int>(row) + 1), DamagedSixtyRows[row]) << row;
    }
    // The terminal's colours by their ANSI numbers.
    const int green = 2;
    const int red = 1;
    const int yellow = 3;
    // The row labels take 11 columns, so sector n of a track is at column 10 + n; tracks start at
    // row 2, below the two headings.
    const auto& goodCell = result.Cells[2][11];    // cylinder 0, head 0, sector 1
    const auto& badCell = result.Cells[3][14];     // cylinder 0, head 1, sector 4
    // The first missing cell, right after the four good ones: column 11 + 4.
    const auto& missingCell = result.Cells[7][15]; // cylinder 2, head 1, sector 5
    EXPECT_EQ(goodCell.Text, ".");
    EXPECT_EQ(goodCell.Foreground, green);
    EXPECT_EQ(badCell.Text, "X");
    EXPECT_EQ(badCell.Foreground, red);
    EXPECT_TRUE(badCell.Bold);
    EXPECT_EQ(missingCell.Text, "?");
    EXPECT_EQ(missingCell.Foreground, yellow);
    // The legend shows each look beside its meaning; the row labels keep the default colour.
    EXPECT_EQ(result.Cells[8][17].Text, "X");
    // Row 8 is the legend, and its X follows "legend:  . good  ", which is 17 characters long.
    EXPECT_EQ(result.Cells[8][17].Foreground, red);
    // A foreground of -1 is the default colour: no colour was set for the cell.
    EXPECT_EQ(result.Cells[2][0].Foreground, -1);
    EXPECT_EQ(result.Cells[1][0].Foreground, -1);

    // NO_COLOR must turn colour off even on a terminal, and no escape byte at all may be left, not
    // even a reset.
    const PtyResult plain = RunQivtoolOnPty({"map", image}, {{"NO_COLOR", "1"}});
    EXPECT_EQ(plain.Bytes.find('\x1b'), std::string::npos) << plain.Bytes;
    // The track with the bad sector still shows its X without colour.
    EXPECT_EQ(plain.RowText(3), DamagedSixtyRows[2]);
}

} // namespace
} // namespace qivtest
