// Image names as Linux has them: a folder's name completed as any other, a completed name that is
// a folder refused as one, a name as long as the folder takes, and the lines that are Linux's own
// showing a name's bytes as they are.
#include "e2e/conversion_helpers.h"
#include "e2e/front_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qivtest;
using namespace fronttest;

namespace {

RunOptions InFolder(const TempDir& dir, std::vector<std::string> args) {
    RunOptions options;
    options.Args = std::move(args);
    options.Env = {{"QIV_DRIVE_A", dir.File("disk")}};
    options.WorkDir = dir.Path();
    return options;
}

// `diskqiv /A /DF disk1` beside a folder disk1/ writes disk1.QIV, and /FD writes it back.
TEST(ImageNames, AFolderOfTheSameNameIsNoHindrance) {
    TempDir dir;
    const std::string disk = MakeRawDisk(40);
    WriteFile(dir.File("disk"), disk);
    std::filesystem::create_directory(dir.File("disk1"));
    const RunResult copied = qivtest::Run(InFolder(dir, {"/A", "/DF", "disk1"}));
    ASSERT_EQ(copied.ExitStatus, 0) << Outcome(copied);
    EXPECT_TRUE(ReadFile(dir.File("disk1.QIV")) == ExpectedImage(disk, 40));

    WriteFile(dir.File("disk"), conversion::OtherDisk(40));
    const RunResult written = qivtest::Run(InFolder(dir, {"/A", "/FD", "disk1"}));
    EXPECT_EQ(written.ExitStatus, 0) << Outcome(written);
    EXPECT_TRUE(conversion::Same(ReadFile(dir.File("disk")), disk));
}

struct NameNoteCase {
    const char* Label;
    friend void PrintTo(const NameNoteCase& c, std::ostream* os) { *os << c.Label; }
    std::string Name;    // the last parameter
    std::string Written; // the file the copy writes
    std::string Note;    // the line after the progress line; empty: none
};

class ImageNameNotes : public ::testing::TestWithParam<NameNoteCase> {};

// What a name may hide is said after the copy, on a line of its own: "-" is a file's name here,
// and a raw disk image's ending on a file that holds a QIV image.
TEST_P(ImageNameNotes, AreSaidAfterTheCopy) {
    const NameNoteCase& c = GetParam();
    TempDir dir;
    const std::string disk = MakeRawDisk(40);
    WriteFile(dir.File("disk"), disk);
    const RunResult r = qivtest::Run(InFolder(dir, {"/A", "/DF", c.Name}));
    EXPECT_EQ(r.ExitStatus, 0) << Outcome(r);
    EXPECT_TRUE(ReadFile(dir.File(c.Written)) == ExpectedImage(disk, 40));
    EXPECT_EQ(r.Screen.Row(7), "Percent Finished:   98    39") << Describe(r.Screen);
    EXPECT_EQ(r.Screen.Row(8), c.Note) << Describe(r.Screen);
    // The way out ends an unfinished line, so the cursor is under the note, or under the progress
    // line when there is none.
    EXPECT_EQ(r.Screen.CursorRow, c.Note.empty() ? 8 : 9) << Describe(r.Screen);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ImageNameNotes,
    ::testing::Values(
        NameNoteCase{"Dash", "-", "-.QIV",
                     "The image was written to -.QIV: \"-\" names a file here, not standard "
                     "output."},
        NameNoteCase{"Img", "disk.img", "disk.img",
                     "disk.img holds a QIV image; a raw disk image of it is made by qivtool "
                     "extract."},
        NameNoteCase{"ImaInCapitals", "DISK.IMA", "DISK.IMA",
                     "DISK.IMA holds a QIV image; a raw disk image of it is made by qivtool "
                     "extract."},
        NameNoteCase{"Dsk", "old.dsk", "old.dsk",
                     "old.dsk holds a QIV image; a raw disk image of it is made by qivtool "
                     "extract."},
        NameNoteCase{"Vfd", "pc.Vfd", "pc.Vfd",
                     "pc.Vfd holds a QIV image; a raw disk image of it is made by qivtool "
                     "extract."},
        NameNoteCase{"Plain", "backup", "backup.QIV", ""},
        NameNoteCase{"ImgInsideTheName", "disk.img.bak", "disk.img.bak", ""},
        NameNoteCase{"DashInsideTheName", "-x", "-x.QIV", ""}),
    ByLabel());

// A raw disk image given to /FD is read as the image it is not: after the size it fails on, a
// line says how a raw disk image becomes one.
TEST(ImageNameNotes, ARawDiskImageWrittenBackIsSaidToBeReadAsAQivImage) {
    TempDir dir;
    const std::string disk = MakeRawDisk(720);
    WriteFile(dir.File("disk"), conversion::OtherDisk(720));
    WriteFile(dir.File("floppy.img"), disk);
    const RunResult r = qivtest::Run(InFolder(dir, {"/A", "/FD", "floppy.img"}));
    EXPECT_EQ(r.ExitStatus, 1) << Outcome(r);
    const int row =
        conversion::FindRow(r.Screen, "Size of disk does not match size of stored data.");
    ASSERT_NE(row, 0) << Describe(r.Screen);
    EXPECT_EQ(r.Screen.Row(row + 2),
              "floppy.img is read as a QIV image; qivtool pack makes one of a raw disk image.")
        << Describe(r.Screen);
    EXPECT_EQ(r.Screen.CursorRow, row + 3) << Describe(r.Screen);
    EXPECT_TRUE(conversion::Same(ReadFile(dir.File("disk")), conversion::OtherDisk(720)));
}

// A completed name that is itself a folder is refused in words that say so, before any drive is
// read; the usage page is not the answer to it.
TEST(ImageNames, ACompletedNameThatIsAFolderIsSaidToBeOne) {
    for (const char* direction : {"/DF", "/FD"}) {
        for (const char* name : {"disk1", "disk1.QIV", "."}) {
            SCOPED_TRACE(std::string(direction) + " " + name);
            TempDir dir;
            std::filesystem::create_directory(dir.File("disk1.QIV"));
            const RunResult r = qivtest::Run(InFolder(dir, {"/A", direction, name}));
            EXPECT_EQ(r.ExitStatus, 1) << Outcome(r);
            EXPECT_EQ(r.Screen.Row(4), "The image file name is a folder, not a file.")
                << Describe(r.Screen);
            EXPECT_EQ(r.Screen.CursorRow, 5) << Describe(r.Screen);
            EXPECT_EQ(Listing(dir.Path()), "disk1.QIV ");
        }
    }
}

// A name as long as the folder takes (250 characters, 254 with ".QIV"), where "NAME.part" would
// not fit: the copy is written under a work name cut to fit, which a failed copy keeps and names,
// and which the next copy finds again.
TEST(ImageNames, ANameAsLongAsTheFolderTakesIsCopied) {
    TempDir dir;
    const std::string disk = MakeRawDisk(40);
    WriteFile(dir.File("disk"), disk);
    const std::string name(250, 'n');
    RunOptions options = InFolder(dir, {"/A", "/DF", name});
    options.Terminal = false;
    const RunResult r = qivtest::Run(options);
    ASSERT_EQ(r.ExitStatus, 0) << r.Stdout << r.Console;
    EXPECT_TRUE(ReadFile(dir.File(name + ".QIV")) == ExpectedImage(disk, 40));
    EXPECT_FALSE(Exists(dir.File(name + ".QIV.part"))) << Listing(dir.Path());

    // A disk whose boot sector counts more sectors than it holds: the copy fails at sector 40.
    TempDir other;
    const std::string shorter = MakeRawDisk(40, 512, 60);
    WriteFile(other.File("disk"), shorter);
    RunOptions failing = InFolder(other, {"/A", "/DF", name});
    failing.Terminal = false;
    const RunResult kept = qivtest::Run(failing);
    EXPECT_EQ(kept.ExitStatus, 1) << kept.Console;
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(other.Path())) {
        files.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(files.size(), 2u) << Listing(other.Path());
    const std::string part = files[0] == "disk" ? files[1] : files[0];
    EXPECT_LE(part.size(), 255u) << part;
    EXPECT_EQ(part.substr(0, 200), name.substr(0, 200));
    EXPECT_EQ(part.substr(part.size() - 5), ".part");
    const std::string records = ReadFile(other.File(part));
    ASSERT_EQ(records.size(), 41u * 516) << "the 40 sectors read behind the header";
    EXPECT_TRUE(records.substr(516) == ExpectedImage(shorter, 40).substr(516));
    const std::string keptLine =
        conversion::KeptLine(part, other.File("disk"), name + ".QIV") + "\n";
    ASSERT_GE(kept.Console.size(), keptLine.size());
    EXPECT_EQ(kept.Console.substr(kept.Console.size() - keptLine.size()), keptLine) << kept.Console;

    // The next copy into that name finds the cut work name, and says how to go on.
    const RunResult again = qivtest::Run(failing);
    EXPECT_EQ(again.ExitStatus, 1) << again.Console;
    EXPECT_NE(again.Console.find(part + " holds what an earlier copy read: \"qivtool rescue "),
              std::string::npos)
        << again.Console;
}

struct OwnLineCase {
    const char* Label;
    friend void PrintTo(const OwnLineCase& c, std::ostream* os) { *os << c.Label; }
    std::string Folder; // a folder that is not there, under the scratch folder
    std::string Shown;  // how the line shows it
};

class ImageNamesAsTheyAre : public ::testing::TestWithParam<OwnLineCase> {};

// The line after a run-time failure names the file as Linux has it: UTF-8 as given, so it can be
// copied; a control byte, a C1 control and a byte that is no UTF-8 escaped, so that no name can
// put an escape sequence on the terminal.
TEST_P(ImageNamesAsTheyAre, InTheReasonLineAfterAFailure) {
    const OwnLineCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.File("disk"), MakeRawDisk(8));
    const RunResult r = qivtest::Run(InFolder(dir, {"/A", "/DF", c.Folder + "/disk.img"}));
    EXPECT_EQ(r.ExitStatus, 3) << Outcome(r);
    EXPECT_EQ(r.Screen.Row(4), c.Shown + "/disk.img: No such file or directory")
        << Describe(r.Screen);
    EXPECT_EQ(r.Console.find('\x1b'), std::string::npos) << conversion::Visible(r.Console);

    RunOptions logged = InFolder(dir, {"/A", "/DF", c.Folder + "/disk.img"});
    logged.Terminal = false;
    const RunResult log = qivtest::Run(logged);
    EXPECT_EQ(log.Console.substr(log.Console.rfind('\n', log.Console.size() - 2) + 1),
              c.Shown + "/disk.img: No such file or directory\n")
        << conversion::Visible(log.Console);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ImageNamesAsTheyAre,
    ::testing::Values(OwnLineCase{"Utf8", "n\xc3\xb6", "n\xc3\xb6"},
                      OwnLineCase{"Escape", "a\x1b[2Jb", "a\\x1B[2Jb"},
                      OwnLineCase{"LineEnd", "a\rb", "a\\x0Db"},
                      OwnLineCase{"C1Control",
                                  "a\xc2\x9b"
                                  "2Jb",
                                  "a\\xC2\\x9B2Jb"},
                      OwnLineCase{"NoUtf8", "a\xff\xc3", "a\\xFF\\xC3"},
                      OwnLineCase{"Backslash", "a\\b", "a\\b"},
                      // Characters that print nothing but reorder, hide or
                      // break what the line shows.
                      OwnLineCase{"RightToLeftOverride", "invoice\xe2\x80\xaetxt.exe",
                                  "invoice\\xE2\\x80\\xAEtxt.exe"},
                      OwnLineCase{"RightToLeftIsolate", "a\xe2\x81\xa7z", "a\\xE2\\x81\\xA7z"},
                      OwnLineCase{"ArabicLetterMark", "a\xd8\x9cz", "a\\xD8\\x9Cz"},
                      OwnLineCase{"ZeroWidthSpace", "a\xe2\x80\x8bz", "a\\xE2\\x80\\x8Bz"},
                      OwnLineCase{"LineSeparator", "a\xe2\x80\xa8z", "a\\xE2\\x80\\xA8z"},
                      OwnLineCase{"WordJoiner", "a\xe2\x81\xa0z", "a\\xE2\\x81\\xA0z"},
                      OwnLineCase{"ByteOrderMark", "a\xef\xbb\xbfz", "a\\xEF\\xBB\\xBFz"}),
    ByLabel());

// The drive's reason line, the line that names the file keeping what was read and the message
// about an earlier copy's file show the names as they are too.
TEST(ImageNamesAsTheyAre, InTheDrivesLineAndThePartLines) {
    TempDir dir;
    RunOptions missing = InFolder(dir, {"/A", "/DF", "img"});
    missing.Env["QIV_DRIVE_A"] = dir.File("dr\xc3\xbcve");
    const RunResult noDisk = qivtest::Run(missing);
    EXPECT_EQ(noDisk.ExitStatus, 1) << Outcome(noDisk);
    EXPECT_EQ(noDisk.Screen.Row(6), dir.File("dr\xc3\xbcve") + ": No such file or directory")
        << Describe(noDisk.Screen);

    // A boot sector that counts 20 sectors on a drive of 10: the read of sector 10 never works.
    // The name's right-to-left override is shown escaped: it would show the rest of the line
    // reversed.
    WriteFile(dir.File("disk"), MakeRawDisk(20).substr(0, 10 * 512));
    const std::string name = "k\xc3\xb6\xe2\x80\xae";
    const std::string shown = "k\xc3\xb6\\xE2\\x80\\xAE";
    const RunResult kept = qivtest::Run(InFolder(dir, {"/A", "/DF", name}));
    EXPECT_EQ(kept.ExitStatus, 1) << Outcome(kept);
    EXPECT_EQ(kept.Screen.Row(kept.Screen.CursorRow - 2) +
                  kept.Screen.Row(kept.Screen.CursorRow - 1),
              conversion::KeptLine(shown + ".QIV.part", dir.File("disk"), shown + ".QIV"))
        << Describe(kept.Screen);

    RunOptions again = InFolder(dir, {"/A", "/DF", name});
    again.Terminal = false;
    const RunResult refused = qivtest::Run(again);
    EXPECT_EQ(refused.ExitStatus, 1) << refused.Console;
    EXPECT_NE(refused.Console.find(shown +
                                   ".QIV.part holds what an earlier copy read: "
                                   "\"qivtool rescue " +
                                   dir.File("disk") + " " + shown + ".QIV\" finishes it"),
              std::string::npos)
        << refused.Console;
}

} // namespace
