// How qivtool meets its users: image names found as diskqiv completes them, a pack of what is an
// image already, the raw disk image through standard output and standard input as "-", and
// verify's line within 80 columns.
#include "fat_disks.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "pty_run.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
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
            {"compare", "drive.img", "backup"},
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

// "-" is standard input wherever an image or a disk is read, through a pipe or a file, never a file
// named "-" or "-.QIV" (a decoy of another disk is there): each command reads what comes in and
// calls it standard input.
TEST(QivtoolStreams, DashIsStandardInputWhereverAnImageOrADiskIsRead) {
    TempDir dir;
    MakeMtoolsDisk(dir.File("fat.img"), 360, 12);
    const std::string fat = ReadFile(dir.File("fat.img"));
    const std::string image = ExpectedImage(fat, 720);
    WriteFile(dir.File("backup.QIV"), image);
    WriteFile(dir.File("-.QIV"), ExpectedImage(MakeRawDisk(30), 30));
    Mtools({"mcopy", "-i", dir.File("fat.img"), "::LAST.BIN", dir.File("want")});
    struct Case {
        std::vector<std::string> Args;
        std::string Input; // what standard input holds
        std::string Line;  // a line of what the command says, on either stream
    };
    const Case cases[] = {
        {{"info", "-"}, image, "image:              standard input\n"},
        {{"verify", "-"}, image, "standard input: whole: 720 sectors, every checksum right"},
        {{"map", "-"}, image, "standard input: 720 sectors; 40 cylinders"},
        {{"compare", "-", "fat.img"}, image, "standard input and fat.img: same: 720 of 720"},
        {{"compare", "backup", "-"}, fat, "backup.QIV and standard input: same: 720 of 720"},
        {{"extract", "-", "out.img"},
         image,
         "out.img: 720 sectors, 368640 bytes, from standard "
         "input\n"},
        {{"files", "-"}, image, "standard input: FAT12"},
        {{"files", "-"}, fat, "standard input: FAT12"},
        // Written twice, by a pipe and by a file: the second replaces the first when told to.
        {{"get", "-", "LAST.BIN", "got.bin", "--overwrite"}, image, "got.bin: "},
    };
    for (const Case& c : cases) {
        for (const bool pipe : {true, false}) {
            SCOPED_TRACE(c.Args[0] + " " + c.Args[1] + (pipe ? ", a pipe" : ", a file"));
            ToolOptions options = In(dir);
            options.Input = c.Input;
            options.InputThroughAPipe = pipe;
            const ToolResult result = RunQivtool(c.Args, options);
            EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
            EXPECT_NE((result.Stdout + result.Stderr).find(c.Line), std::string::npos)
                << Describe(result);
        }
    }
    EXPECT_TRUE(ReadFile(dir.File("out.img")) == fat);
    EXPECT_TRUE(ReadFile(dir.File("got.bin")) == ReadFile(dir.File("want")));
    EXPECT_EQ(
        DirectoryEntries(dir.Path()),
        (std::vector<std::string>{"-.QIV", "backup.QIV", "fat.img", "got.bin", "out.img", "want"}));

    // JSON gives the name as it was given.
    ToolOptions json = In(dir);
    json.Input = image;
    const ToolResult verified = RunQivtool({"verify", "--json", "-"}, json);
    EXPECT_NE(verified.Stdout.find("\"image\": \"-\""), std::string::npos) << verified.Stdout;
}

// A pipe that holds more than the largest image and its padding is no image: it is not read on
// without end, and nothing is said of what it held.
TEST(QivtoolStreams, StandardInputHoldsNoMoreThanTheLargestImage) {
    const size_t largest = size_t{65536} * 516 + 65536;
    for (const size_t bytes : {largest, largest + 1}) {
        SCOPED_TRACE(bytes);
        ToolOptions options;
        options.Input = std::string(bytes, '\0');
        options.InputThroughAPipe = true;
        const ToolResult result = RunQivtool({"verify", "-"}, options);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        if (bytes > largest) {
            EXPECT_EQ(result.Stdout, "");
            EXPECT_EQ(result.Stderr, "qivtool: standard input: holds more than 33882112 bytes, "
                                     "more than any image or disk\n");
        } else {
            // Read whole, and verified as the image it is: none of a disk.
            EXPECT_EQ(result.Stderr.find("holds more than"), std::string::npos) << result.Stderr;
            EXPECT_NE(result.Stdout.find("standard input: NOT whole: "), std::string::npos)
                << Describe(result);
        }
    }
}

// pack - -: a raw disk through a pipe in, its image out, made whole before the first byte goes;
// a refused input sends nothing, and nothing is left behind anywhere.
TEST(QivtoolStreams, PackToStandardOutput) {
    TempDir dir;
    TempDir scratch;
    const std::string raw = MakeRawDisk(720);
    ToolOptions options = In(dir);
    options.Env["TMPDIR"] = scratch.Path();
    options.Input = raw;
    options.InputThroughAPipe = true;
    const ToolResult packed = RunQivtool({"pack", "-", "-"}, options);
    EXPECT_EQ(packed.ExitStatus, 0) << Describe(packed);
    EXPECT_TRUE(packed.Stdout == ExpectedImage(raw, 720)) << packed.Stdout.size() << " bytes";
    EXPECT_EQ(packed.Stderr, "standard output: 720 sectors (unknown format) from standard input\n");

    options.Input = ExpectedImage(raw, 720);
    const ToolResult refused = RunQivtool({"pack", "-", "-"}, options);
    EXPECT_EQ(refused.ExitStatus, 1);
    EXPECT_EQ(refused.Stdout, "");
    EXPECT_EQ(refused.Stderr.rfind("qivtool: standard input: is a QIV image already", 0), 0u)
        << refused.Stderr;
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(DirectoryEntries(scratch.Path()), std::vector<std::string>{});
}

// Where no stream can serve, "-" is a wrong command line that says why, and nothing is made.
TEST(QivtoolStreams, DashIsRefusedWhereNoStreamServes) {
    TempDir dir;
    WriteFile(dir.File("disk.img"), MakeRawDisk(60));
    const std::vector<std::vector<std::string>> commands = {
        {"rescue", "-", "saved"},
        {"rescue", "disk.img", "-"},
        {"rescue", "--mapfile", "-", "disk.img", "saved"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[1]);
        ToolOptions options = In(dir);
        options.Input = MakeRawDisk(60);
        options.InputThroughAPipe = true;
        const ToolResult result = RunQivtool(args, options);
        EXPECT_EQ(result.ExitStatus, 2) << Describe(result);
        EXPECT_EQ(result.Stderr.rfind("qivtool: -: the ", 0), 0u) << result.Stderr;
        EXPECT_NE(result.Stderr.find("; name "), std::string::npos) << result.Stderr;
        EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"disk.img"});
    }
}

// An image qivtool writes under a name without an extension is NAME.QIV, as diskqiv names it, and
// is found again by that name: by diskqiv, by a rescue that goes on, by every reading command.
TEST(QivtoolNames, AnImageWrittenIsNamedAsDiskqivNamesIt) {
    TempDir dir;
    const std::string raw = MakeRawDisk(60);
    WriteFile(dir.File("disk.img"), raw);
    WriteFile(dir.File("blank.img"), MakeRawDisk(60, 512, -1, 4));
    ASSERT_EQ(RunQivtool({"pack", "disk.img", "packed"}, In(dir)).ExitStatus, 0);
    EXPECT_TRUE(ReadFile(dir.File("packed.QIV")) == ExpectedImage(raw, 60));
    const ToolResult restored = RunQivFileToDisk(dir.File("blank.img"), dir.File("packed"));
    EXPECT_EQ(restored.ExitStatus, 0) << Describe(restored);
    EXPECT_TRUE(ReadFile(dir.File("blank.img")) == raw);

    const ToolResult rescued = RunQivtool({"rescue", "disk.img", "saved"}, In(dir));
    EXPECT_EQ(rescued.ExitStatus, 0) << Describe(rescued);
    EXPECT_TRUE(ReadFile(dir.File("saved.QIV")) == ExpectedImage(raw, 60));
    const ToolResult again = RunQivtool({"rescue", "disk.img", "saved"}, In(dir));
    EXPECT_EQ(again.ExitStatus, 0) << Describe(again);
    EXPECT_EQ(again.Stdout.rfind("saved.QIV: whole: 60 of 60 sectors; 0 read now", 0), 0u)
        << again.Stdout;
    EXPECT_EQ(RunQivtool({"verify", "saved"}, In(dir)).ExitStatus, 0);

    // An image there in another case of .QIV is the one replaced, as diskqiv replaces it; a name
    // with an extension is made as given.
    WriteFile(dir.File("lower.qiv"), "old");
    ASSERT_EQ(RunQivtool({"pack", "disk.img", "lower"}, In(dir)).ExitStatus, 0);
    EXPECT_TRUE(ReadFile(dir.File("lower.qiv")) == ExpectedImage(raw, 60));
    ASSERT_EQ(RunQivtool({"pack", "disk.img", "as.given"}, In(dir)).ExitStatus, 0);
    EXPECT_EQ(DirectoryEntries(dir.Path()),
              (std::vector<std::string>{"as.given", "blank.img", "disk.img", "lower.qiv",
                                        "packed.QIV", "saved.QIV", "saved.QIV.dfxml"}));
}

// Sectors are no text for a terminal, and a terminal gives none: both are refused, nothing shown.
TEST(QivtoolStreams, NeitherStreamIsATerminal) {
    TempDir dir;
    WriteFile(dir.File("backup.QIV"), ExpectedImage(MakeRawDisk(30), 30));
    WriteFile(dir.File("raw.img"), MakeRawDisk(30));
    const PtyResult extract = RunQivtoolOnPty({"extract", dir.File("backup.QIV"), "-"});
    EXPECT_EQ(extract.ExitStatus, 1);
    EXPECT_EQ(extract.RowText(0), "qivtool: standard output: is a terminal; send the raw disk "
                                  "image to a file or a pipe");
    EXPECT_EQ(extract.RowText(1), "");
    const PtyResult pack = RunQivtoolOnPty({"pack", "-", dir.File("again.QIV")});
    EXPECT_EQ(pack.ExitStatus, 1);
    EXPECT_EQ(pack.RowText(0), "qivtool: standard input: is a terminal; give the raw disk image "
                               "through a file or a pipe");
    const PtyResult verify = RunQivtoolOnPty({"verify", "-"});
    EXPECT_EQ(verify.ExitStatus, 1);
    EXPECT_EQ(verify.RowText(0), "qivtool: standard input: is a terminal; give the image or the "
                                 "disk through a file or a pipe");
    const PtyResult packOut = RunQivtoolOnPty({"pack", dir.File("raw.img"), "-"});
    EXPECT_EQ(packOut.ExitStatus, 1);
    EXPECT_EQ(packOut.RowText(0),
              "qivtool: standard output: is a terminal; send the image to a file or a pipe");
    struct stat info;
    EXPECT_NE(stat(dir.File("again.QIV").c_str(), &info), 0);
}

// `qivtool extract backup - | head -c 10`: the reader is gone; the command says so once, whatever
// it was writing, and fails.
TEST(QivtoolStreams, AClosedPipeIsReportedOnce) {
    MtoolsEnvironment environment;
    TempDir dir;
    const std::string raw = MakeRawDisk(720);
    WriteFile(dir.File("backup.QIV"), ExpectedImage(raw, 720));
    WriteFile(dir.File("drive.img"), raw);
    Mtools({"mkfs.fat", "-C", "-F", "12", dir.File("fat.img"), "360"});
    WriteFile(dir.File("note.txt"), "a note\n");
    Mtools({"mcopy", "-i", dir.File("fat.img"), dir.File("note.txt"), "::NOTE.TXT"});
    const std::vector<std::vector<std::string>> commands = {
        {"extract", "backup", "-"},
        {"verify", "backup"},
        {"info", "backup"},
        {"map", "backup"},
        {"compare", "backup", "drive.img"},
        // A file of a disk's, onto standard output.
        {"get", "fat.img", "NOTE.TXT", "-"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        ToolOptions options = In(dir);
        options.StdoutToClosedPipe = true;
        const ToolResult result = RunQivtool(args, options);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        EXPECT_EQ(result.Stderr, "qivtool: standard output: Broken pipe\n");
    }
    EXPECT_EQ(DirectoryEntries(dir.Path()),
              (std::vector<std::string>{"backup.QIV", "drive.img", "fat.img", "note.txt"}));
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
                              "old\\.QIV: NOT whole: 2880 sectors; 1 bad\n"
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

// The widest lines an image can give, each kind of fault at its most digits, under a name of 12
// characters: the counts, never the numbers of the records, which the lines above give.
TEST(QivtoolStreams, VerifysLineFitsEightyColumnsWhateverTheImageHolds) {
    TempDir dir;
    const std::string floppy = ExpectedImage(MakeRawDisk(2880), 2880);
    const std::string largest = ExpectedImage(MakeRawDisk(65535), 65535);
    std::string mixed = largest;
    for (int64_t record = 1; record <= 32767; ++record) {
        FlipDataByte(mixed, record, 7);
    }
    for (int64_t record = 32768; record <= 65535; ++record) {
        MakeNotRead(mixed, record);
    }
    std::string noDisk = floppy;
    SetHeaderCount(noDisk, INT32_MIN);
    struct Case {
        const char* Name;
        std::string Image;
        std::string Line;
    };
    const Case cases[] = {
        // A copy cut inside record 1000: 90 columns when the length's numbers were on it.
        {"cut short", floppy.substr(0, RecordOffset(1000) + 300),
         "NOT whole: 2880 sectors; 1881 missing"},
        {"bad, not read and missing", mixed.substr(0, RecordOffset(49152)),
         "NOT whole: 65535 sectors; 32767 bad, 16384 not read, 16384 missing"},
        {"bad, not read and too long", mixed + std::string(70000, 'x'),
         "NOT whole: 65535 sectors; 32767 bad, 32768 not read, too long"},
        {"no disk's count", noDisk,
         "NOT whole: header count -2147483648 is no disk's sector count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(dir.File("floppy12.QIV"), c.Image);
        const ToolResult result = RunQivtool({"verify", "floppy12.QIV"}, In(dir));
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        const size_t last = result.Stdout.rfind('\n', result.Stdout.size() - 2) + 1;
        const std::string line = result.Stdout.substr(last);
        EXPECT_EQ(line, "floppy12.QIV: " + c.Line + "\n");
        EXPECT_LE(line.size() - 1, 80u) << line;
    }
}

} // namespace
} // namespace qivtest
