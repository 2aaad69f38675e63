// How qivtool meets its users: image names found as diskqiv completes them, a pack of what is an
// image already, the raw disk image through standard output and standard input as "-", and
// verify's line within 80 columns.
#include "fat_disks.h"
#include "fixtures/disks.h"
#include "pty_run.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sys/stat.h>

namespace qivtest {
namespace {

ToolOptions In(const TempDir& dir) {
    ToolOptions options;
    options.WorkDir = dir.Path();
    return options;
}

// Characters that print nothing but reorder, hide or break a line: "invoice", U+202E, "txt.exe"
// would read as "invoiceexe.txt". Wherever qivtool shows a name (a file on the disk in the listing,
// the file get writes, an image's name in a message and in JSON) they are escaped, and never
// reach the output as they are.
TEST(QivtoolNames, CharactersThatChangeTheLineUnseenAreEscaped) {
    MtoolsEnvironment environment;
    struct Unseen {
        const char* Utf8;
        const char* Unit;  // as files and get show it
        const char* Bytes; // as a message shows it
    };
    const Unseen characters[] = {
        {"\xe2\x80\xae", "\\u202E", "\\xE2\\x80\\xAE"}, // right-to-left override
        {"\xe2\x81\xa6", "\\u2066", "\\xE2\\x81\\xA6"}, // left-to-right isolate
        {"\xe2\x80\x8b", "\\u200B", "\\xE2\\x80\\x8B"}, // zero-width space
        {"\xe2\x80\xa9", "\\u2029", "\\xE2\\x80\\xA9"}, // paragraph separator
        {"\xef\xbb\xbf", "\\uFEFF", "\\xEF\\xBB\\xBF"}, // byte order mark
        {"\xd8\x9c", "\\u061C", "\\xD8\\x9C"},          // Arabic letter mark
    };
    TempDir dir;
    const std::string disk = dir.File("disk.img");
    Mtools({"mkfs.fat", "-C", "-F", "12", "-i", "51495631", disk, "1440"});
    WriteFile(dir.File("content"), "pay me\n");
    for (const Unseen& c : characters) {
        Mtools({"mcopy", "-i", disk, dir.File("content"),
                std::string("::invoice") + c.Utf8 + "txt.exe"});
    }
    const ToolResult listing = RunQivtool({"files", disk});
    EXPECT_EQ(listing.ExitStatus, 0) << Describe(listing);
    const ToolResult json = RunQivtool({"files", "--json", disk});
    EXPECT_EQ(json.ExitStatus, 0) << Describe(json);
    const ToolResult got = RunQivtool({"get", disk, "--all", dir.File("out")});
    EXPECT_EQ(got.ExitStatus, 0) << Describe(got);
    const std::vector<std::string> written = DirectoryEntries(dir.File("out"));

    for (const Unseen& c : characters) {
        SCOPED_TRACE(c.Unit);
        const std::string shown = std::string("invoice") + c.Unit + "txt.exe";
        EXPECT_NE(listing.Stdout.find("  /" + shown + "\n"), std::string::npos) << listing.Stdout;
        EXPECT_NE(json.Stdout.find("\"path\": \"/invoice\\" + std::string(c.Unit) + "txt.exe\""),
                  std::string::npos)
            << json.Stdout;
        EXPECT_EQ(std::count(written.begin(), written.end(), shown), 1) << shown;

        // An image of that name: escaped bytes in a message, a JSON escape in JSON (the same
        // name to a reader of the document).
        const std::string image = dir.File(std::string("disk") + c.Utf8 + ".qiv");
        const ToolResult missing = RunQivtool({"verify", image});
        EXPECT_EQ(missing.Stderr, "qivtool: " + dir.File(std::string("disk") + c.Bytes + ".qiv") +
                                      ": No such file or directory\n");
        WriteFile(image, ExpectedImage(MakeRawDisk(20), 20));
        const ToolResult verified = RunQivtool({"verify", "--json", image});
        EXPECT_EQ(verified.ExitStatus, 0) << Describe(verified);
        EXPECT_NE(verified.Stdout.find("\"image\": \"" + dir.File("disk") + c.Unit + ".qiv\""),
                  std::string::npos)
            << verified.Stdout;
        for (const ToolResult* result : {&listing, &json, &got, &missing, &verified}) {
            EXPECT_EQ(result->Stdout.find(c.Utf8), std::string::npos) << result->Stdout;
            EXPECT_EQ(result->Stderr.find(c.Utf8), std::string::npos) << result->Stderr;
        }
    }
}

// `diskqiv /A /DF backup` writes backup.QIV; `qivtool info backup` reads it, as every command
// that reads an image does, in whatever case of .QIV mtools copied it off a DOS disk.
TEST(QivtoolNames, ANameWithoutExtensionFindsItsImage) {
    for (const char* file : {"backup.QIV", "backup.qiv", "backup.Qiv"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        const std::string raw = MakeRawDisk(30);
        WriteFile(dir.File(file), ExpectedImage(raw, 30));
        WriteFile(dir.File("drive.img"), raw);
        const std::vector<std::vector<std::string>> commands = {
            {"info", "backup"},
            {"verify", "backup"},
            {"map", "backup"},
            {"compare", "backup", "drive.img"},
            {"extract", "backup", "out.img"},
        };
        for (const std::vector<std::string>& args : commands) {
            const ToolResult result = RunQivtool(args, In(dir));
            EXPECT_EQ(result.ExitStatus, 0) << args[0] << "\n" << Describe(result);
            EXPECT_NE(result.Stdout.find(file), std::string::npos) << args[0] << "\n"
                                                                   << result.Stdout;
        }
        EXPECT_TRUE(ReadFile(dir.File("out.img")) == raw);
    }
}

// The FAT reader's commands find the image as the others do: `files backup`, `get backup`.
TEST(QivtoolNames, TheFileListingAndGetFindTheImageToo) {
    TempDir dir;
    MakeMtoolsDisk(dir.File("disk.img"), 360, 12);
    ASSERT_EQ(RunQivtool({"pack", "disk.img", "backup.qiv"}, In(dir)).ExitStatus, 0);
    const ToolResult listed = RunQivtool({"files", "backup"}, In(dir));
    EXPECT_EQ(listed.ExitStatus, 0) << Describe(listed);
    EXPECT_NE(listed.Stdout.find("FRAG.BIN"), std::string::npos) << listed.Stdout;
    const ToolResult got = RunQivtool({"get", "backup", "/LAST.BIN", "last"}, In(dir));
    EXPECT_EQ(got.ExitStatus, 0) << Describe(got);
    Mtools({"mcopy", "-i", dir.File("disk.img"), "::LAST.BIN", dir.File("want")});
    EXPECT_TRUE(ReadFile(dir.File("last")) == ReadFile(dir.File("want")));
}

// A file of the very name given is that file; a name with an extension is never completed.
TEST(QivtoolNames, ANameThatExistsIsTakenAsGiven) {
    TempDir dir;
    WriteFile(dir.File("backup"), ExpectedImage(MakeRawDisk(20), 20));
    WriteFile(dir.File("backup.QIV"), ExpectedImage(MakeRawDisk(30), 30));
    const ToolResult given = RunQivtool({"verify", "backup"}, In(dir));
    EXPECT_EQ(given.Stdout, "backup: whole: 20 sectors, every checksum right, 10836 bytes\n")
        << Describe(given);
    const ToolResult missing = RunQivtool({"info", "backup.img"}, In(dir));
    EXPECT_EQ(missing.ExitStatus, 1);
    EXPECT_EQ(missing.Stderr, "qivtool: backup.img: No such file or directory\n");
    const ToolResult neither = RunQivtool({"info", "other"}, In(dir));
    EXPECT_EQ(neither.Stderr, "qivtool: other: No such file or directory\n");
}

// Given an image to pack, pack says what it is and writes nothing.
TEST(QivtoolStreams, PackOfAnImageSaysItIsOne) {
    TempDir dir;
    WriteFile(dir.File("backup.QIV"), ExpectedImage(MakeRawDisk(30), 30));
    const ToolResult result = RunQivtool({"pack", "backup.QIV", "again.QIV"}, In(dir));
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    EXPECT_EQ(result.Stderr, "qivtool: backup.QIV: is a QIV image already (30 sectors), not a raw "
                             "disk image; 'qivtool extract' makes a raw disk image of it\n");
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"backup.QIV"});
}

// `qivtool extract IMAGE - | ...`: the sectors alone on standard output, the line that counts
// them on standard error; and `... | qivtool pack - IMAGE` packs them again, byte for byte.
TEST(QivtoolStreams, ExtractToStandardOutputAndPackFromStandardInput) {
    TempDir dir;
    const std::string raw = MakeRawDisk(720);
    const std::string image = ExpectedImage(raw, 720);
    WriteFile(dir.File("backup.QIV"), image);
    const ToolResult extracted = RunQivtool({"extract", "backup", "-"}, In(dir));
    ASSERT_EQ(extracted.ExitStatus, 0) << extracted.Stderr;
    EXPECT_TRUE(extracted.Stdout == raw) << extracted.Stdout.size() << " bytes";
    EXPECT_EQ(extracted.Stderr, "standard output: 720 sectors, 368640 bytes, from backup.QIV\n");
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"backup.QIV"});

    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a file");
        ToolOptions options = In(dir);
        options.Input = raw;
        options.InputThroughAPipe = pipe;
        const ToolResult packed = RunQivtool({"pack", "-", "again.QIV"}, options);
        ASSERT_EQ(packed.ExitStatus, 0) << Describe(packed);
        EXPECT_EQ(packed.Stdout, "again.QIV: 720 sectors (unknown format) from standard input\n");
        EXPECT_TRUE(ReadFile(dir.File("again.QIV")) == image);
        std::remove(dir.File("again.QIV").c_str());
    }

    // What standard input holds is still checked as a file's would be.
    ToolOptions notRaw = In(dir);
    notRaw.Input = image;
    notRaw.InputThroughAPipe = true;
    const ToolResult refused = RunQivtool({"pack", "-", "again.QIV"}, notRaw);
    EXPECT_EQ(refused.ExitStatus, 1);
    EXPECT_EQ(
        refused.Stderr.rfind("qivtool: standard input: is a QIV image already (720 sectors)", 0),
        0u)
        << refused.Stderr;
    notRaw.Input = "short";
    const ToolResult tooShort = RunQivtool({"pack", "-", "again.QIV"}, notRaw);
    EXPECT_EQ(tooShort.Stderr, "qivtool: standard input: shorter than one sector of 512 bytes\n");
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"backup.QIV"});
}

// Sectors are no text for a terminal, and a terminal gives none: both are refused, nothing shown.
TEST(QivtoolStreams, NeitherStreamIsATerminal) {
    TempDir dir;
    WriteFile(dir.File("backup.QIV"), ExpectedImage(MakeRawDisk(30), 30));
    const PtyResult extract = RunQivtoolOnPty({"extract", dir.File("backup.QIV"), "-"});
    EXPECT_EQ(extract.ExitStatus, 1);
    EXPECT_EQ(extract.RowText(0), "qivtool: standard output: is a terminal; send the raw disk "
                                  "image to a file or a pipe");
    EXPECT_EQ(extract.RowText(1), "");
    const PtyResult pack = RunQivtoolOnPty({"pack", "-", dir.File("again.QIV")});
    EXPECT_EQ(pack.ExitStatus, 1);
    EXPECT_EQ(pack.RowText(0), "qivtool: standard input: is a terminal; give the raw disk image "
                               "through a file or a pipe");
    struct stat info;
    EXPECT_NE(stat(dir.File("again.QIV").c_str(), &info), 0);
}

// One line an image, within 80 columns, whole or not: the digests are info's and --json's.
TEST(QivtoolStreams, VerifysLineFitsEightyColumns) {
    TempDir dir;
    WriteFile(dir.File("backup.QIV"), ExpectedImage(MakeRawDisk(2880), 2880));
    std::string damaged = ExpectedImage(MakeRawDisk(2880), 2880);
    damaged[516 * 5 + 10] ^= 1;
    WriteFile(dir.File("old.QIV"), damaged);
    const ToolResult result = RunQivtool({"verify", "backup.QIV", "old.QIV"}, In(dir));
    // The checksum stored is the clean record's; the one computed, of the changed byte, another.
    char stored[16];
    snprintf(stored, sizeof stored, "0x%02X%02X%02X%02X",
             static_cast<uint8_t>(damaged[516 * 5 + 3]), static_cast<uint8_t>(damaged[516 * 5 + 2]),
             static_cast<uint8_t>(damaged[516 * 5 + 1]), static_cast<uint8_t>(damaged[516 * 5]));
    const std::regex expected("backup\\.QIV: whole: 2880 sectors, every checksum right, 1486596 "
                              "bytes\n"
                              "old\\.QIV: record 5 \\(sector 4\\): bad checksum: stored " +
                              std::string(stored) +
                              ", computed (0x[0-9A-F]{8})\n"
                              "old\\.QIV: NOT whole: 2880 sectors; 1 bad checksum\n"
                              "2 images: 1 whole, 1 NOT whole\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.Stdout, match, expected)) << result.Stdout;
    EXPECT_NE(match[1].str(), stored);
    for (const char* line : {"backup.QIV: whole", "old.QIV: NOT whole"}) {
        const size_t at = result.Stdout.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_LE(result.Stdout.find('\n', at) - at, 80u) << line;
    }
}

} // namespace
} // namespace qivtest
