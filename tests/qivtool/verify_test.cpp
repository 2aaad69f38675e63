// verify: every record's checksum and the file length, each fault listed, status 0 only when whole.
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace qivtest {
namespace {

// Eight upper-case digits padded with zeros, the form the listing prints checksums in, so 0x1F
// comes out as 0x0000001F. The ten characters and the terminator fit the buffer.
std::string Hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A record starts with its four checksum bytes, lowest first: 78 56 34 12 reads as 0x12345678.
// Each byte goes through uint8_t before it is widened, because a plain char of 0x80 or more may be
// negative and would set all the bits above it.
uint32_t StoredCheck(const std::string& image, int64_t record) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(image[RecordOffset(record) + i]))
                 << (8 * i);
    }
    return value;
}

// A line end closes a line and does not open another, so "a\nb\n" gives two lines and an empty
// text none. Text after the last line end still counts as a line, and a blank line inside stays as
// an empty string; both matter to the tests that count lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Each test gets its own fixture, and so its own folder. Within a test every call of Verify puts
// its image at the same path, so the expected messages can all be built from path_.
class QivtoolVerify : public ::testing::Test {
  protected:
    ToolResult Verify(const std::string& image) {
        WriteFile(path_, image);
        return RunQivtool({"verify", path_});
    }
    TempDir dir_;
    // Initialised from dir_, so it has to be declared after it: members are built in the order of
    // their declaration.
    const std::string path_ = dir_.File("disk.qiv");
    // 300 sector records behind the header record make 301 records of 516 bytes, the 155316 bytes
    // that the expected lines name.
    const std::string whole_ = ExpectedImage(MakeRawDisk(300), 300);
};

TEST_F(QivtoolVerify, AWholeImagePasses) {
    const ToolResult result = Verify(whole_);
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(result.Stdout, path_ + ": whole: 300 sectors, every checksum right, 155316 bytes\n");
    EXPECT_EQ(result.Stderr, "");
}

TEST_F(QivtoolVerify, TheHeaderRecordsDataIsNotLookedAt) {
    std::string image = whole_;
    // Only the 512 data bytes change; the four bytes in front of them stay as they were. In a
    // sector record the same change would be a bad checksum.
    image.replace(4, 512, std::string(512, '\xA5'));
    EXPECT_EQ(Verify(image).ExitStatus, 0);
}

TEST_F(QivtoolVerify, ListsEachFaultAndFails) {
    std::string badChecks = whole_;
    // Taken before the stored value is overwritten. The data of record 5 stays as it is, so this
    // is also the value verify must compute for it.
    const uint32_t original5 = StoredCheck(whole_, 5);
    // The four bytes replace four, so no later record moves. The literal ends at its first zero
    // byte, so a value with a zero byte in it would shorten the image.
    badChecks.replace(RecordOffset(5), 4, "\x78\x56\x34\x12");
    // The last byte of the last record, so a check that stops short of the end of the file would
    // miss it. Here the data changes and the stored checksum stays.
    FlipDataByte(badChecks, 300, 511);
    std::string lower = whole_;
    // The file keeps its 301 records while the header calls for 300: 154800 bytes needed, 155316
    // there, 516 too many.
    SetHeaderCount(lower, 299);
    std::string higher = whole_;
    SetHeaderCount(higher, 301);
    std::string huge = whole_;
    SetHeaderCount(huge, 70000);
    // Records 6 and 10 stay good and end the runs before them. Records 7 and 8 touch but differ in
    // kind, so they must not be joined. That leaves 4 bad (3, 4, 5, 7) and 292 not read (8, 9 and
    // 11 to 300).
    std::string runs = whole_;
    for (int64_t record : {3, 4, 5}) {
        FlipDataByte(runs, record, 0);
    }
    runs.replace(RecordOffset(7), 4, "\x78\x56\x34\x12");
    for (int64_t record = 8; record <= 300; ++record) {
        if (record != 10) {
            MakeNotRead(runs, record);
        }
    }

    struct Case {
        const char* Name;
        std::string Image;
        // Compared as the start of the output only, so a listing may stop before a computed
        // checksum that the test does not know.
        std::string Listing; // before the summary
        std::string Summary; // after "<path>: NOT whole: ", the whole rest of the line
    };
    // A record cut short counts among the missing: the cut in record 200 gives that one and the
    // 100 records after it, 101 in all. The sector number is the record number less one, as record
    // 0 is the header.
    const Case cases[] = {
        {"two bad checksums", badChecks,
         "record 5 (sector 4): bad checksum: stored 0x12345678, computed " + Hex(original5) +
             "\nrecord 300 (sector 299): bad checksum: stored " + Hex(StoredCheck(whole_, 300)) +
             ", computed ",
         "300 sectors; 2 bad"},
        {"cut inside record 200", whole_.substr(0, RecordOffset(200) + 100),
         "record 200 (sector 199): cut short: 100 of 516 bytes\n"
         "records 201 to 300 (sectors 200 to 299): missing\n",
         "300 sectors; 101 missing"},
        {"last record gone", whole_.substr(0, RecordOffset(300)),
         "record 300 (sector 299): missing\n", "300 sectors; 1 missing"},
        {"one byte more", whole_ + "x",
         "length: 155317 bytes, 1 more than the 155316 that the header count needs\n",
         "300 sectors; too long"},
        {"header count lowered", lower,
         "length: 155316 bytes, 516 more than the 154800 that the header count needs\n",
         "299 sectors; too long"},
        {"header count raised", higher, "record 301 (sector 300): missing\n",
         "301 sectors; 1 missing"},
        {"header count beyond a disk", huge,
         "header: count 70000 is no disk's sector count (-32768 to 65535)\n"
         "records 301 to 70000 (sectors 300 to 69999): missing\n",
         "header count 70000 is no disk's sector count"},
        // A rescue's placeholders and a run of damaged records: a run of one kind is one line.
        {"runs of one kind", runs,
         "records 3 to 5 (sectors 2 to 4): bad checksums\n"
         "record 7 (sector 6): bad checksum: stored 0x12345678, computed " +
             Hex(StoredCheck(whole_, 7)) +
             "\n"
             "records 8 to 9 (sectors 7 to 8): not read\n"
             "records 11 to 300 (sectors 10 to 299): not read\n",
         "300 sectors; 4 bad, 292 not read"},
    };
    for (const Case& c : cases) {
        const ToolResult result = Verify(c.Image);
        EXPECT_EQ(result.ExitStatus, 1) << c.Name << "\n" << Describe(result);
        // rfind with position 0 can match at the very start only, so this asks whether the output
        // begins with the listing.
        EXPECT_EQ(result.Stdout.rfind(c.Listing, 0), 0u) << c.Name << "\n" << result.Stdout;
        // The last line: the summary.
        const size_t lastLine = result.Stdout.rfind('\n', result.Stdout.size() - 2) + 1;
        // The search for the last line starts in front of the final line end, so it finds the one
        // that closes the line before. If there is none, npos + 1 is 0 and the whole output is
        // taken as the summary.
        EXPECT_EQ(result.Stdout.substr(lastLine), path_ + ": NOT whole: " + c.Summary + "\n")
            << c.Name;
        // Faults found in an image are results and belong to standard output; standard error stays
        // empty even when the status is 1.
        EXPECT_EQ(result.Stderr, "") << c.Name;
    }
}

// A header alone holds no sector of the disk it was made from: never whole.
TEST_F(QivtoolVerify, ImagesWithoutSectors) {
    const std::string header = ExpectedImage(MakeRawDisk(4), 0);
    const ToolResult empty = Verify(header);
    EXPECT_EQ(empty.ExitStatus, 1);
    EXPECT_EQ(empty.Stdout, path_ + ": NOT whole: 0 sectors; the header alone\n");
    std::string negative = header;
    // A negative count calls for no sector records either, so the 516 bytes are neither too short
    // nor too long, and the count is shown with its sign.
    SetHeaderCount(negative, -5);
    const ToolResult older = Verify(negative);
    EXPECT_EQ(older.ExitStatus, 1);
    EXPECT_EQ(older.Stdout, path_ + ": NOT whole: -5 sectors; the header alone\n");

    // A count of 0 calls for no sector records, so one behind the header is surplus.
    const ToolResult longer = Verify(header + whole_.substr(RecordOffset(1), 516));
    EXPECT_EQ(longer.ExitStatus, 1) << Describe(longer);
    // The surplus record is a good one copied from another image, so only the length is at fault:
    // two records, 1032 bytes, where the header needs 516.
    EXPECT_EQ(longer.Stdout, "length: 1032 bytes, 516 more than the 516 that the header count "
                             "needs\n" +
                                 path_ + ": NOT whole: 0 sectors; the header alone, too long\n");
}

TEST_F(QivtoolVerify, SeveralImagesGiveALineEachAndASummary) {
    const std::string good = dir_.File("good.qiv");
    const std::string other = dir_.File("other.qiv");
    const std::string bad = dir_.File("bad.qiv");
    const std::string missing = dir_.File("missing.qiv");
    WriteFile(good, whole_);
    WriteFile(other, ExpectedImage(MakeRawDisk(20, 512, -1, 5), 20));
    std::string damaged = whole_;
    FlipDataByte(damaged, 7, 0);
    WriteFile(bad, damaged);

    const ToolResult allWhole = RunQivtool({"verify", good, other});
    EXPECT_EQ(allWhole.ExitStatus, 0) << Describe(allWhole);
    const std::string goodLine = good + ": whole: 300 sectors, every checksum right, 155316 bytes";
    const std::string otherLine = other + ": whole: 20 sectors, every checksum right, 10836 bytes";
    std::vector<std::string> lines = SplitLines(allWhole.Stdout);
    // Stops the test here when the count is wrong, since the lines are then reached by index.
    ASSERT_EQ(lines.size(), 3u) << allWhole.Stdout;
    EXPECT_EQ(lines[0], goodLine);
    EXPECT_EQ(lines[1], otherLine);
    // The summary names only the outcomes that occurred: no "0 NOT whole" when all are whole.
    EXPECT_EQ(lines[2], "2 images: 2 whole");

    // Every fault line names its image; the one that cannot be read is counted and goes on.
    const ToolResult mixed = RunQivtool({"verify", good, bad, missing, other});
    EXPECT_EQ(mixed.ExitStatus, 1) << Describe(mixed);
    EXPECT_EQ(mixed.Stderr, "qivtool: " + missing + ": No such file or directory\n");
    lines = SplitLines(mixed.Stdout);
    // One line for each whole image, two for the damaged one (fault and verdict) and the summary.
    // The missing file adds nothing here, as its message goes to standard error.
    ASSERT_EQ(lines.size(), 5u) << mixed.Stdout;
    EXPECT_EQ(lines[0], goodLine);
    EXPECT_EQ(lines[1].rfind(bad + ": record 7 (sector 6): bad checksum: stored 0x", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[2], bad + ": NOT whole: 300 sectors; 1 bad");
    EXPECT_EQ(lines[3], otherLine);
    EXPECT_EQ(lines[4], "4 images: 2 whole, 1 NOT whole, 1 could not be read");

    // One image alone keeps the plain form: no names before fault lines, no summary.
    const ToolResult single = RunQivtool({"verify", bad});
    EXPECT_EQ(single.Stdout.rfind("record 7 (sector 6): bad checksum", 0), 0u) << single.Stdout;
    EXPECT_EQ(SplitLines(single.Stdout).size(), 2u);
}

TEST_F(QivtoolVerify, AFileShorterThanAHeaderIsNoImage) {
    // Less than one record holds no complete header, so there is no count to judge the file by:
    // the answer is an error on standard error in place of a listing of faults.
    const ToolResult result = Verify(whole_.substr(0, 300));
    EXPECT_EQ(result.ExitStatus, 1);
    EXPECT_EQ(result.Stderr, "qivtool: " + path_ +
                                 ": too short for an image: 300 bytes, and the header record "
                                 "alone is 516\n");
}

} // namespace
} // namespace qivtest
