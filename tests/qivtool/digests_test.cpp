// The fixity digests: SHA-256 and MD5 of the disk content, equal to what sha256sum and md5sum give
// for the floppy and for extract's output; labelled as forced where the image is damaged.
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "system_digests.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qivtest {
namespace {

// Finds the first line that starts with the label and returns it without its newline, or an empty
// string when there is none. The newline put before the text lets the label match on the first
// line too, but not in the middle of a line. It also shifts the text by one, so the place of the
// newline found is the place of the label in the text itself.
std::string LineOf(const std::string& text, const std::string& label) {
    const size_t at = ("\n" + text).find("\n" + label);
    if (at == std::string::npos) {
        return std::string();
    }
    // On a last line without a newline, find gives npos; the count is then larger than the rest of
    // the text and substr stops at its end.
    return text.substr(at, text.find('\n', at) - at);
}

// Pads the label to column 20, where info starts its values: "SHA-256 (forced):" has 17 characters
// and gets 3 blanks. A label of more than 20 would be cut.
std::string Field(const char* label, const std::string& value) {
    std::string line = label;
    line.resize(20, ' ');
    return line + value;
}

TEST(QivtoolDigests, EqualTheSystemsDigestsOfTheFloppyAndOfExtract) {
    for (int kilobytes : {360, 1440, 2880}) {
        TempDir dir;
        const std::string raw = dir.File("floppy.img");
        MakeFat12Disk(raw, kilobytes);
        const std::string image = dir.File("floppy.qiv");
        ASSERT_EQ(RunQivtool({"pack", raw, image}).ExitStatus, 0) << kilobytes;
        ASSERT_EQ(RunQivtool({"extract", image, dir.File("back.img")}).ExitStatus, 0);
        const FileDigests floppy = SystemDigestsOf(raw);
        const FileDigests extracted = SystemDigestsOf(dir.File("back.img"));
        // Equal digests here let the floppy's own stand for extract's output in the checks below.
        EXPECT_EQ(floppy.Sha256, extracted.Sha256);

        const ToolResult info = RunQivtool({"info", image});
        EXPECT_EQ(info.ExitStatus, 0) << Describe(info);
        EXPECT_EQ(LineOf(info.Stdout, "SHA-256:"), Field("SHA-256:", floppy.Sha256)) << kilobytes;
        EXPECT_EQ(LineOf(info.Stdout, "MD5:"), Field("MD5:", floppy.Md5)) << kilobytes;

        // verify gives them in its JSON; its line of text is for 80 columns.
        const ToolResult verify = RunQivtool({"verify", "--json", image});
        EXPECT_EQ(verify.ExitStatus, 0) << Describe(verify);
        const nlohmann::json digests = nlohmann::json::parse(verify.Stdout)["images"][0]["digests"];
        EXPECT_EQ(
            digests,
            nlohmann::json({{"scope", "exact"}, {"sha256", floppy.Sha256}, {"md5", floppy.Md5}}));
    }
}

TEST(QivtoolDigests, ADamagedImageGivesTheDigestsOfWhatForceExtracts) {
    TempDir dir;
    const std::string raw = MakeRawDisk(300);
    // The cut falls 100 bytes into record 280, so records 280 to 300 are not complete: the 21 that
    // info counts as missing. The byte flipped in record 17 makes the one bad checksum.
    std::string damaged = ExpectedImage(raw, 300).substr(0, RecordOffset(280) + 100);
    FlipDataByte(damaged, 17, 3);
    const std::string image = dir.File("damaged.qiv");
    WriteFile(image, damaged);
    ASSERT_EQ(RunQivtool({"extract", "--force", image, dir.File("forced.img")}).ExitStatus, 0);
    const FileDigests forced = SystemDigestsOf(dir.File("forced.img"));
    // If the damage changed nothing, the checks below could not tell the forced digests from those
    // of the intact disk.
    ASSERT_NE(forced.Sha256, SystemDigestsOfBytes(dir.Path(), raw).Sha256);

    const ToolResult info = RunQivtool({"info", image});
    EXPECT_EQ(info.ExitStatus, 1) << Describe(info);
    EXPECT_EQ(LineOf(info.Stdout, "content:"),
              Field("content:", "as extract --force writes it: 1 with bad checksums as stored, "
                                "21 missing as zeros"));
    EXPECT_EQ(LineOf(info.Stdout, "SHA-256 (forced):"), Field("SHA-256 (forced):", forced.Sha256));
    EXPECT_EQ(LineOf(info.Stdout, "MD5 (forced):"), Field("MD5 (forced):", forced.Md5));
    // The labels of a disk's own digests are not used for them.
    EXPECT_EQ(LineOf(info.Stdout, "SHA-256:"), "");
    EXPECT_EQ(LineOf(info.Stdout, "MD5:"), "");

    const ToolResult verify = RunQivtool({"verify", "--json", image});
    EXPECT_EQ(verify.ExitStatus, 1);
    EXPECT_EQ(nlohmann::json::parse(verify.Stdout)["images"][0]["digests"],
              nlohmann::json({{"scope", "forced"}, {"sha256", forced.Sha256}, {"md5", forced.Md5}}))
        << verify.Stdout;
}

TEST(QivtoolDigests, NoneForAHeaderCountNoDiskHas) {
    TempDir dir;
    std::string image = ExpectedImage(MakeRawDisk(50), 50);
    // Claims 1048576 sectors in an image built from 50.
    SetHeaderCount(image, 1 << 20);
    WriteFile(dir.File("odd.qiv"), image);
    const ToolResult info = RunQivtool({"info", dir.File("odd.qiv")});
    EXPECT_EQ(info.ExitStatus, 1);
    EXPECT_EQ(LineOf(info.Stdout, "content:"),
              Field("content:", "none: the header count is no disk's sector count"));
    // The bare name catches both labels, with and without (forced).
    EXPECT_EQ(info.Stdout.find("SHA-256"), std::string::npos) << info.Stdout;
    const ToolResult verify = RunQivtool({"verify", dir.File("odd.qiv")});
    EXPECT_EQ(verify.Stdout.find("SHA-256"), std::string::npos) << verify.Stdout;
}

} // namespace
} // namespace qivtest
