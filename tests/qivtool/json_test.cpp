// --json: one document on standard output, parsed here, with the facts of the text form; failures
// still on standard error with the usual statuses.
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "system_digests.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qivtest {
namespace {

using nlohmann::json;

// The whole of standard output as one document; a failed parse fails the test.
json Parsed(const ToolResult& result) {
    // Stays null when the parse fails, so the caller gets a value either way and the failure is
    // already on record.
    json document;
    try {
        // The parse runs to the end of the string, so a stray message or a second document after
        // the first is an error too.
        document = json::parse(result.Stdout);
    } catch (const json::parse_error& error) {
        // ADD_FAILURE notes the failure and goes on; a fatal ASSERT needs a function that returns
        // void.
        ADD_FAILURE() << error.what() << "\n" << Describe(result);
    }
    return document;
}

TEST(QivtoolJson, InfoOfAWholeFloppy) {
    TempDir dir;
    // The size is in KiB: 720 * 1024 / 512 gives the 1440 sectors expected below.
    MakeFat12Disk(dir.File("floppy.img"), 720);
    const std::string image = dir.File("floppy.qiv");
    ASSERT_EQ(RunQivtool({"pack", dir.File("floppy.img"), image}).ExitStatus, 0);
    const ToolResult result = RunQivtool({"info", "--json", image});
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(result.Stderr, "");
    const json info = Parsed(result);
    // Taken of the raw disk, not of the .qiv: info must digest the sectors alone, without the
    // header and the checksums.
    const FileDigests digests = SystemDigestsOf(dir.File("floppy.img"));
    EXPECT_EQ(info["image"], image);
    EXPECT_EQ(info["header_count"], 1440);
    EXPECT_EQ(info["sectors"], 1440);
    // The header takes the room of one more record, and a record is 4 bytes of checksum and 512 of
    // data: 1441 * 516 = 743556 bytes.
    EXPECT_EQ(info["file_length"], 1441 * 516);
    EXPECT_EQ(info["expected_length"], 1441 * 516);
    // Comparing the object whole also fails on a key added or left out, so the kinds with a count
    // of 0 must be there.
    EXPECT_EQ(info["records"], json({{"good", 1440},
                                     {"bad_checksum", 0},
                                     {"not_read", 0},
                                     {"cut_short", 0},
                                     {"missing", 0}}));
    // No faults is an empty array, not null and not an absent key, so a reader can loop over it
    // unasked.
    EXPECT_EQ(info["faults"], json::array());
    EXPECT_EQ(info["digests"],
              json({{"scope", "exact"}, {"sha256", digests.Sha256}, {"md5", digests.Md5}}));
    EXPECT_EQ(info["whole"], true);
    EXPECT_EQ(info["verdict"], "whole");
    EXPECT_EQ(info["problems"], json::array());
    const json& boot = info["boot_sector"];
    EXPECT_EQ(boot["checksum_right"], true);
    EXPECT_EQ(boot["oem_name"], "mkfs.fat");
    EXPECT_EQ(boot["bytes_per_sector"], 512);
    EXPECT_EQ(boot["total_sectors"], 1440);
    EXPECT_EQ(boot["sectors_per_track"], 9);
    EXPECT_EQ(boot["heads"], 2);
    EXPECT_EQ(boot["fats"], 2);
    // JSON has no hexadecimal numbers: the document holds 249.
    EXPECT_EQ(boot["media_descriptor"], 0xF9);
    EXPECT_EQ(boot["format"], "720K");
}

// One damaged image goes through both commands, which must give the same report: info as the
// document itself, verify as an element of "images".
TEST(QivtoolJson, InfoAndVerifyOfADamagedImageListEveryFault) {
    TempDir dir;
    // Keeps records 1 to 89 whole and 40 bytes of record 90, so of 100 records the last 10, 91 to
    // 100, are gone entirely.
    std::string damaged = ExpectedImage(MakeRawDisk(100), 100).substr(0, RecordOffset(90) + 40);
    // Record 1 holds sector 0, the boot sector, which info names apart from other bad records in
    // its problems.
    FlipDataByte(damaged, 1, 200);
    FlipDataByte(damaged, 33, 0);
    const std::string image = dir.File("damaged.qiv");
    WriteFile(image, damaged);
    // A sector's number is its record's less one, as the header comes first. Records missing in a
    // row make one fault with a range: 91 to 100 is a count of 10.
    const json faults = {
        {{"kind", "bad_checksum"}, {"record", 1}, {"sector", 0}},
        {{"kind", "bad_checksum"}, {"record", 33}, {"sector", 32}},
        {{"kind", "cut_short"}, {"record", 90}, {"sector", 89}, {"bytes_present", 40}},
        {{"kind", "missing"},
         {"record", 91},
         {"sector", 90},
         {"last_record", 100},
         {"last_sector", 99},
         {"count", 10}},
    };
    for (const char* subcommand : {"info", "verify"}) {
        const ToolResult result = RunQivtool({subcommand, "--json", image});
        EXPECT_EQ(result.ExitStatus, 1) << subcommand << "\n" << Describe(result);
        const json document = Parsed(result);
        // Both arms are const lvalues, so the reference binds into document without a copy. at()
        // throws if "images" is empty, where [] would be undefined.
        const json& report =
            std::string(subcommand) == "info" ? document : document["images"].at(0);
        // Fatal, because the loop below indexes the reported faults by the expected ones'
        // positions.
        ASSERT_EQ(report["faults"].size(), faults.size()) << subcommand << "\n" << result.Stdout;
        for (size_t i = 0; i < faults.size(); ++i) {
            // Only the keys listed above are compared, which leaves room for others in a fault,
            // such as the two checksums checked next.
            for (const auto& [key, value] : faults[i].items()) {
                EXPECT_EQ(report["faults"][i][key], value) << subcommand << " fault " << i << key;
            }
        }
        // The checksums are JSON numbers, not hexadecimal text. Their values are not pinned; they
        // need only disagree.
        EXPECT_TRUE(report["faults"][0]["stored"].is_number_unsigned());
        EXPECT_NE(report["faults"][0]["stored"], report["faults"][0]["computed"]);
        // The five counts add up to the header count: 87 + 2 + 0 + 1 + 10 = 100.
        EXPECT_EQ(report["records"], json({{"good", 87},
                                           {"bad_checksum", 2},
                                           {"not_read", 0},
                                           {"cut_short", 1},
                                           {"missing", 10}}));
        EXPECT_EQ(report["digests"]["scope"], "forced");
        EXPECT_EQ(report["whole"], false);
        // The length of the file as it is, 90 * 516 + 40 = 46480 bytes, not the length the header
        // count asks for.
        EXPECT_EQ(report["file_length"], RecordOffset(90) + 40);
    }
    const json info = Parsed(RunQivtool({"info", "--json", image}));
    EXPECT_EQ(info["verdict"], "damaged");
    EXPECT_EQ(info["boot_sector"]["checksum_right"], false);
    // The first problem counts the record cut short with the missing ones, 1 + 10 = 11. The boot
    // sector's record has its own line, so of two bad checksums "1 more" is left.
    EXPECT_EQ(info["problems"], json({"cut short, 11 of 100 sector records missing",
                                      "the boot sector's record has a bad checksum",
                                      "1 more record with a bad checksum"}));
}

// A whole, a damaged and an absent image in one run: the absent one must not stop the document,
// and each falls under a different count of the summary.
TEST(QivtoolJson, VerifyOfSeveralImagesCountsEachOutcome) {
    TempDir dir;
    WriteFile(dir.File("a.qiv"), ExpectedImage(MakeRawDisk(30), 30));
    std::string bad = ExpectedImage(MakeRawDisk(30), 30);
    FlipDataByte(bad, 2, 2);
    WriteFile(dir.File("b.qiv"), bad);
    const std::string missing = dir.File("none.qiv");
    const ToolResult result =
        RunQivtool({"verify", "--json", dir.File("a.qiv"), dir.File("b.qiv"), missing});
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    // The failure is told twice, here for a person and in the image's own entry for a program.
    EXPECT_EQ(result.Stderr, "qivtool: " + missing + ": No such file or directory\n");
    const json document = Parsed(result);
    ASSERT_EQ(document["images"].size(), 3u);
    EXPECT_EQ(document["images"][0]["image"], dir.File("a.qiv"));
    EXPECT_EQ(document["images"][0]["whole"], true);
    EXPECT_EQ(document["images"][1]["whole"], false);
    // An image that can't be opened has these two keys and no others, so a reader must look for
    // "error" before "whole".
    EXPECT_EQ(document["images"][2],
              json({{"image", missing}, {"error", "No such file or directory"}}));
    EXPECT_EQ(document["summary"],
              json({{"images", 3}, {"whole", 1}, {"not_whole", 1}, {"unreadable", 1}}));
    EXPECT_EQ(document["all_whole"], false);

    // Naming an image twice is allowed, and the status is 0 only now that nothing is damaged or
    // unreadable.
    const ToolResult good = RunQivtool({"verify", "--json", dir.File("a.qiv"), dir.File("a.qiv")});
    EXPECT_EQ(good.ExitStatus, 0) << Describe(good);
    EXPECT_EQ(Parsed(good)["all_whole"], true);
}

TEST(QivtoolJson, CompareListsEveryDifferenceEvenPastTwenty) {
    TempDir dir;
    const std::string raw = MakeRawDisk(200);
    WriteFile(dir.File("disk.qiv"), ExpectedImage(raw, 200));
    // The drive ends 10 sectors before the image does, so sectors 190 to 199 have nothing to be
    // compared with.
    std::string drive = raw.substr(0, 190 * 512);
    for (int sector = 100; sector < 130; ++sector) {
        // Flips one bit of byte 7 in sectors 100 to 129: 30 sectors that differ, in one byte each.
        drive[static_cast<size_t>(sector) * 512 + 7] ^= 0x10;
    }
    WriteFile(dir.File("drive.img"), drive);
    const ToolResult result =
        RunQivtool({"compare", "--json", dir.File("disk.qiv"), dir.File("drive.img")});
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    const json document = Parsed(result);
    EXPECT_EQ(document["image"], dir.File("disk.qiv"));
    EXPECT_EQ(document["drive"], dir.File("drive.img"));
    EXPECT_EQ(document["sectors"], 200);
    EXPECT_EQ(document["drive_sectors"], 190);
    EXPECT_EQ(document["compared"], 190);
    EXPECT_EQ(document["same"], false);
    // The keys about a drive image are there, at 0, even when the drive is a raw file and not an
    // image.
    EXPECT_EQ(document["counts"], json({{"differ", 30},
                                        {"unreadable", 0},
                                        {"past_end_of_drive", 10},
                                        {"missing_from_image", 0},
                                        {"bad_in_image", 0},
                                        {"not_read_in_image", 0},
                                        {"missing_from_drive_image", 0},
                                        {"bad_in_drive_image", 0},
                                        {"not_read_in_drive_image", 0}}));
    EXPECT_EQ(document["drive_is_image"], false);
    EXPECT_EQ(document["drive_image_faults"], json::array());
    ASSERT_EQ(document["differences"].size(), 30u);
    // The last of the 30 differences: 100 + 29 is sector 129, in record 130. Finding it shows that
    // the list was not cut.
    EXPECT_EQ(document["differences"][29],
              json({{"sector", 129}, {"record", 130}, {"bytes_differ", 1}, {"first_byte", 7}}));
    // Sectors past the drive's end are one range, apart from "differences": 199 - 190 + 1 = 10.
    EXPECT_EQ(document["past_end"],
              json({{"first_sector", 190}, {"last_sector", 199}, {"count", 10}}));
    EXPECT_EQ(document["image_faults"], json::array());

    WriteFile(dir.File("drive.img"), raw);
    const ToolResult same =
        RunQivtool({"compare", "--json", dir.File("disk.qiv"), dir.File("drive.img")});
    EXPECT_EQ(same.ExitStatus, 0) << Describe(same);
    EXPECT_EQ(Parsed(same)["same"], true);
    // With nothing past the end this is null, unlike the fault lists, which are empty arrays.
    EXPECT_EQ(Parsed(same)["past_end"], nullptr);
}

TEST(QivtoolJson, FailuresStayOnStandardError) {
    TempDir dir;
    const std::string missing = dir.File("none.qiv");
    std::string odd = ExpectedImage(MakeRawDisk(10), 10);
    // The ten records stay intact; only the count in the header becomes one that no disk can have.
    SetHeaderCount(odd, -70000);
    WriteFile(dir.File("odd.qiv"), odd);
    WriteFile(dir.File("drive.img"), MakeRawDisk(10));
    struct Case {
        std::vector<std::string> Args;
        std::string Stderr;
    };
    const Case cases[] = {
        {{"info", "--json", missing}, "qivtool: " + missing + ": No such file or directory\n"},
        {{"compare", "--json", missing, dir.File("drive.img")},
         "qivtool: " + missing + ": No such file or directory\n"},
        {{"compare", "--json", dir.File("odd.qiv"), dir.File("drive.img")},
         "qivtool: " + dir.File("odd.qiv") +
             ": the header count -70000 is no disk's sector count\n"},
    };
    for (const Case& c : cases) {
        const ToolResult result = RunQivtool(c.Args);
        EXPECT_EQ(result.ExitStatus, 1) << c.Args[0] << "\n" << Describe(result);
        // Nothing at all goes to standard output, so a reader gets either a complete document or
        // none. Verify differs: it lists an absent image inside its document.
        EXPECT_EQ(result.Stdout, "") << c.Args[0];
        EXPECT_EQ(result.Stderr, c.Stderr) << c.Args[0];
    }
    // A header count no disk has is still reported, with no digests.
    const ToolResult info = RunQivtool({"info", "--json", dir.File("odd.qiv")});
    // The status is 1 although a document was written, so status alone does not tell whether there
    // is one to parse.
    EXPECT_EQ(info.ExitStatus, 1);
    const json document = Parsed(info);
    EXPECT_EQ(document["disk_sector_count"], false);
    EXPECT_EQ(document["digests"], nullptr);
    // The count of -70000 is not used as a number of sectors, nor are the ten records in the file
    // counted instead.
    EXPECT_EQ(document["sectors"], 0);
}

} // namespace
} // namespace qivtest
