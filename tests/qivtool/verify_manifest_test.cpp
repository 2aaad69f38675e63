// verify --manifest: each file a SHA-256 manifest lists against the digest the system's sha256sum
// gives, each image checked as verify checks it, and the images beside them it does not list.
#include "fixtures/child_command.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <unistd.h>

namespace qivtest {
namespace {

using nlohmann::json;

// sha256sum's own lines for `paths`, run in `folder` so that they are relative to it, as a bag's
// manifest lists them.
std::string Sha256sumLines(const std::string& folder, const std::vector<std::string>& paths) {
    // The first word after the script becomes the shell's $0, here the folder, and the rest its
    // "$@": names with blanks or line ends reach sha256sum unchanged, without quoting. `--` keeps
    // a name that starts with a dash from being read as an option, and exec makes the exit status
    // sha256sum's own.
    std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec sha256sum -- \"$@\"", folder};
    argv.insert(argv.end(), paths.begin(), paths.end());
    const CommandResult result = RunCommand(argv);
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    return result.Output;
}

// The digest is the first 64 characters of the line, 32 bytes in hex. That holds for a path
// without a backslash or line end: with one, sha256sum puts a backslash before the digest and the
// cut would be off by one.
std::string DigestOf(const std::string& path) {
    return Sha256sumLines(".", {path}).substr(0, 64);
}

void Append(const std::string& path, const std::string& bytes) {
    WriteFile(path, ReadFile(path) + bytes);
}

// Runs in the temporary folder, so that paths can be given relative to it and the expected output
// need not contain the folder's changing name.
ToolResult VerifyIn(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), "verify");
    ToolOptions options;
    options.WorkDir = dir.Path();
    return RunQivtool(args, options);
}

// The size follows from records of 516 bytes, one for the header and one for each sector: 301 *
// 516 = 155316. It fits just the 300-sector image the tests here use.
const std::string WholeLine = ": whole: 300 sectors, every checksum right, 155316 bytes\n";

// Gives each test a fresh bag: four identical whole images, three other files, and a manifest that
// lists these seven. A test then changes files or adds to them, and what it changed is what verify
// has to report.
class QivtoolVerifyManifest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_.File("bag/data/sub"));
        for (const char* name : {"a", "b", "c", "e"}) {
            WriteFile(Data(std::string(name) + ".QIV"), image_);
        }
        WriteFile(Data("notes.txt"), "what the box held\n");
        WriteFile(Data("log.txt"), "read on the 2nd\n");
        WriteFile(Data("gone.txt"), "soon gone\n");
        WriteFile(dir_.File("bag/bagit.txt"), "BagIt-Version: 1.0\n");
        // Written after the files it lists, so that every digest fits at the start. The order of
        // the paths here is the order of the report's lines, which the expected texts rely on.
        // bagit.txt is left out of it, and no report mentions that: extra files are named just
        // when they look like images.
        WriteFile(dir_.File("bag/manifest-sha256.txt"),
                  Sha256sumLines(dir_.File("bag"),
                                 {"data/a.QIV", "data/b.QIV", "data/c.QIV", "data/e.QIV",
                                  "data/notes.txt", "data/log.txt", "data/gone.txt"}));
    }
    std::string Data(const std::string& name) const { return dir_.File("bag/data/" + name); }

    TempDir dir_;
    const std::string image_ = ExpectedImage(MakeRawDisk(300), 300);
    // Relative to the temporary folder: VerifyIn takes it as it is, while the test's own file
    // access goes through dir_.File.
    const std::string manifest_ = "bag/manifest-sha256.txt";
};

TEST_F(QivtoolVerifyManifest, ABagAsListedPasses) {
    // Files beside the images that are none: a staged copy, a record, a map, a name that only
    // begins like one.
    for (const char* name : {"a.QIV.part", "a.QIV.dfxml", "a.QIV.map", "a.QIVX"}) {
        WriteFile(Data(name), "not an image");
    }
    // Links to folders, one round to the bag itself and one out of it to images: the walk for
    // images the manifest leaves out follows neither.
    std::filesystem::create_directories(dir_.File("elsewhere"));
    WriteFile(dir_.File("elsewhere/other.QIV"), image_);
    // A link's target counts from the folder the link is in: `..` in bag/data/sub is bag/data, and
    // `../../elsewhere` in bag/data is the folder beside the bag. Followed, the first would show
    // a.QIV and the others again under a second path, the second other.QIV, all as extra.
    ASSERT_EQ(symlink("..", Data("sub/round").c_str()), 0);
    ASSERT_EQ(symlink("../../elsewhere", Data("out").c_str()), 0);
    const ToolResult result = VerifyIn(dir_, {"--manifest", manifest_});
    EXPECT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_EQ(result.Stdout, "bag/data/a.QIV" + WholeLine + "bag/data/b.QIV" + WholeLine +
                                 "bag/data/c.QIV" + WholeLine + "bag/data/e.QIV" + WholeLine +
                                 "bag/data/notes.txt: as listed\n"
                                 "bag/data/log.txt: as listed\n"
                                 "bag/data/gone.txt: as listed\n"
                                 "4 images: 4 whole; 3 other files: 3 as listed\n");
    EXPECT_EQ(result.Stderr, "");
    const json document = json::parse(VerifyIn(dir_, {"--json", "--manifest", manifest_}).Stdout);
    EXPECT_EQ(document["all_whole"], true);
    EXPECT_EQ(document["all_as_listed"], true);
    // Entry 0 is a.QIV, the manifest's first. The digest is compared with one sha256sum works out,
    // so qivtool's own hashing is checked too.
    EXPECT_EQ(document["images"][0]["manifest"]["sha256"], DigestOf(Data("a.QIV")));
}

// A change verify alone cannot see (the header record's data, which no checksum covers), an
// image damaged before it was listed, one cut short since, files gone and files added.
TEST_F(QivtoolVerifyManifest, ChangedMissingAndExtraImagesAreNamed) {
    // d.QIV is damaged first and listed afterwards, so its digest fits: it must come out as listed
    // and yet not whole. Its line is appended, which puts it behind gone.txt in the report.
    std::string damaged = image_;
    MakeNotRead(damaged, 7);
    WriteFile(Data("d.QIV"), damaged);
    Append(dir_.File(manifest_), Sha256sumLines(dir_.File("bag"), {"data/d.QIV"}));
    std::string changed = image_;
    // Byte 10 lies in the header record, bytes 0 to 515. The exclusive or flips one bit, so the
    // byte differs from before whatever it held, and the file keeps its length.
    changed[10] ^= 0x20;
    WriteFile(Data("b.QIV"), changed);
    ASSERT_EQ(unlink(Data("c.QIV").c_str()), 0);
    // 300 bytes are fewer than the 516 of the header record, so there is no image to check: the
    // digest makes the file CHANGED, and standard error says why it cannot be read as an image.
    WriteFile(Data("e.QIV"), image_.substr(0, 300));
    Append(Data("log.txt"), "and again on the 3rd\n");
    ASSERT_EQ(unlink(Data("gone.txt").c_str()), 0);
    // The two extras differ in the case of their ending, and stray.Qiv holds no image at all: the
    // name alone decides. It also lies outside data, beside the manifest, so the search has to
    // cover the manifest's whole folder.
    WriteFile(Data("sub/f.qiv"), image_);
    WriteFile(dir_.File("bag/stray.Qiv"), "anything named as an image");

    // The totals count each image once: a is whole, d is not, b and e are changed, c is missing, f
    // and stray are extra, 1 + 1 + 2 + 1 + 2 = 7. b counts as changed although all of its
    // checksums are right.
    const std::string expected = "bag/data/a.QIV" + WholeLine +
                                 "bag/data/b.QIV: the file's SHA-256 is not the one the manifest "
                                 "lists\n"
                                 "bag/data/b.QIV: CHANGED: 300 sectors, every checksum right, "
                                 "155316 bytes\n"
                                 "bag/data/c.QIV: missing: the manifest lists it, and it is not "
                                 "there\n"
                                 "bag/data/e.QIV: CHANGED: not the SHA-256 the manifest lists; no "
                                 "image\n"
                                 "bag/data/notes.txt: as listed\n"
                                 "bag/data/log.txt: CHANGED: not the SHA-256 the manifest lists\n"
                                 "bag/data/gone.txt: missing: the manifest lists it, and it is "
                                 "not there\n"
                                 "bag/data/d.QIV: record 7 (sector 6): not read\n"
                                 "bag/data/d.QIV: NOT whole: 300 sectors; 1 not read\n"
                                 "bag/data/sub/f.qiv: extra: an image the manifest does not list\n"
                                 "bag/stray.Qiv: extra: an image the manifest does not list\n"
                                 "7 images: 1 whole, 1 NOT whole, 2 CHANGED, 1 missing, 2 extra; "
                                 "3 other files: 1 as listed, 1 CHANGED, 1 missing\n";
    // The text must be the same with one job and with eight, so the order of the lines may not
    // depend on which file is finished first.
    for (const char* jobs : {"1", "8"}) {
        const ToolResult result = VerifyIn(dir_, {"-j", jobs, "--manifest", manifest_});
        EXPECT_EQ(result.ExitStatus, 1) << jobs;
        EXPECT_EQ(result.Stdout, expected) << jobs;
        EXPECT_EQ(result.Stderr, "qivtool: bag/data/e.QIV: too short for an image: 300 bytes, and "
                                 "the header record alone is 516\n")
            << jobs;
    }

    const ToolResult result = VerifyIn(dir_, {"--manifest", manifest_, "--json"});
    EXPECT_EQ(result.ExitStatus, 1);
    const json document = json::parse(result.Stdout);
    // JSON keeps images and other files in two lists, each in the manifest's order with the extras
    // last: a, b, c, e, d, f, stray. So index 1 below is b.QIV and index 4 is d.QIV.
    std::vector<std::string> statuses;
    for (const json& image : document["images"]) {
        statuses.push_back(image["manifest"]["status"]);
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"as_listed", "changed", "missing", "changed",
                                                  "as_listed", "extra", "extra"}));
    statuses.clear();
    for (const json& file : document["other_files"]) {
        statuses.push_back(file["manifest"]["status"]);
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"as_listed", "changed", "missing"}));
    // The digest reported is that of the file as it is now, not the one listed. Being whole and
    // being as listed are separate answers: b is whole but changed, d is as listed but not whole.
    EXPECT_EQ(document["images"][1]["manifest"]["sha256"], DigestOf(Data("b.QIV")));
    EXPECT_EQ(document["images"][1]["whole"], true);
    EXPECT_EQ(document["images"][4]["whole"], false);
    EXPECT_EQ(document["all_as_listed"], false);
    EXPECT_EQ(document["all_whole"], false);
    // These count images alone: log.txt has changed and gone.txt is missing too, yet the numbers
    // stay at 2 (b and e) and 1 (c).
    EXPECT_EQ(document["summary"]["changed"], 2);
    EXPECT_EQ(document["summary"]["missing"], 1);
    EXPECT_EQ(document["summary"]["extra"], 2);
}

// One bad entry refuses the whole manifest: standard output stays empty even where the first line
// is a good one. Paths are judged by where they lead: data/../../a.QIV climbs out of the folder,
// and data/./a.QIV is data/a.QIV under another spelling, so it counts as listed twice.
TEST_F(QivtoolVerifyManifest, AManifestThatCannotBeFollowedIsRefused) {
    const std::string digest = DigestOf(Data("a.QIV"));
    const struct {
        const char* Lines;
        std::string Complaint; // after "qivtool: bag/bad.txt: "
    } cases[] = {
        {"DIGEST  ../a.QIV\n", "lists ../a.QIV, a path outside its folder"},
        {"DIGEST  data/../../a.QIV\n", "lists data/../../a.QIV, a path outside its folder"},
        {"DIGEST  /etc/passwd\n", "lists /etc/passwd, a path outside its folder"},
        {"DIGEST  data/a.QIV\nDIGEST  data/./a.QIV\n", "lists data/./a.QIV twice"},
        {"DIGEST  data/a.QIV\nno digest  data/b.QIV\n",
         "line 2 is no entry of a SHA-256 manifest: "},
    };
    for (const auto& c : cases) {
        std::string lines = c.Lines;
        // Puts the real digest of a.QIV in each place, so that the path or the line's form is what
        // gets refused. The loop ends because a hex digest cannot contain the word it replaces.
        for (size_t at; (at = lines.find("DIGEST")) != std::string::npos;) {
            lines.replace(at, 6, digest);
        }
        WriteFile(dir_.File("bag/bad.txt"), lines);
        const ToolResult result = VerifyIn(dir_, {"--manifest", "bag/bad.txt"});
        EXPECT_EQ(result.ExitStatus, 1) << c.Lines;
        EXPECT_EQ(result.Stdout, "") << c.Lines;
        EXPECT_EQ(result.Stderr.rfind("qivtool: bag/bad.txt: " + c.Complaint, 0), 0u)
            << c.Lines << result.Stderr;
    }
    const ToolResult absent = VerifyIn(dir_, {"--manifest", "bag/none.txt"});
    EXPECT_EQ(absent.ExitStatus, 1);
    EXPECT_EQ(absent.Stderr, "qivtool: bag/none.txt: No such file or directory\n");
}

// Names with a blank, a backslash, a line end, a carriage return and a '%' in them: listed by
// sha256sum (which escapes the backslash and the line ends, on a line marked with a backslash),
// and as a bag lists them (the line ends and '%' percent-encoded, the backslash as it is). Either
// way every file is found as listed, and none is taken for an image the manifest leaves out.
TEST(QivtoolVerifyManifestPaths, OddNamesAsSha256sumAndABagListThem) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("bag/data"));
    const std::string image = ExpectedImage(MakeRawDisk(300), 300);
    const std::vector<std::string> names = {"my disk.QIV", "back\\slash.QIV", "line\nend.QIV",
                                            "cr\rend.QIV", "100%.QIV"};
    // The same files in the same order as `names`, as a bag writes them. %0A and %0d differ in
    // case on purpose of coverage: both spellings of a hex digit must be decoded, and %25 must
    // become a single '%'.
    const std::vector<std::string> listed = {"my disk.QIV", "back\\slash.QIV", "line%0Aend.QIV",
                                             "cr%0dend.QIV", "100%25.QIV"};
    std::vector<std::string> paths;
    for (const std::string& name : names) {
        WriteFile(dir.File("bag/data/" + name), image);
        paths.push_back("data/" + name);
    }
    // All five files hold the same bytes, so one digest serves for every line. It is taken from
    // the name without a backslash or line end, as DigestOf needs.
    const std::string digest = DigestOf(dir.File("bag/data/my disk.QIV"));
    std::string bagLines;
    for (const std::string& name : listed) {
        bagLines += digest + "  data/" + name + "\n";
    }
    const std::string bySha256sum = Sha256sumLines(dir.File("bag"), paths);
    // Makes sure that sha256sum did escape: the line begins with a backslash and the one in the
    // name is doubled. Without that the first round below would not test the escaped form.
    ASSERT_NE(bySha256sum.find("\n\\" + digest + "  data/back\\\\slash.QIV\n"), std::string::npos)
        << bySha256sum;

    // Whichever way the manifest writes the names, the report shows them alike: the backslash,
    // line end and carriage return as \x5C, \x0A and \x0D, which keeps each file on one line, the
    // blank and '%' as they are. A name decoded wrongly would show up as missing, and its file as
    // extra.
    const std::string expected =
        "bag/data/my disk.QIV" + WholeLine + "bag/data/back\\x5Cslash.QIV" + WholeLine +
        "bag/data/line\\x0Aend.QIV" + WholeLine + "bag/data/cr\\x0Dend.QIV" + WholeLine +
        "bag/data/100%.QIV" + WholeLine + "5 images: 5 whole\n";
    for (const std::string& lines : {bySha256sum, bagLines}) {
        WriteFile(dir.File("bag/manifest-sha256.txt"), lines);
        const ToolResult result = VerifyIn(dir, {"--manifest", "bag/manifest-sha256.txt"});
        EXPECT_EQ(result.ExitStatus, 0) << lines << Describe(result);
        EXPECT_EQ(result.Stdout, expected) << lines;
        EXPECT_EQ(result.Stderr, "");
    }
}

} // namespace
} // namespace qivtest
