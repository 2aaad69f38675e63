// get on a packed mkfs.fat floppy: one file to a file, a folder, its own name or standard output;
// what cannot be got; and an image a rescue left with sectors not read, damaged and missing:
// files marks the files they hit, get refuses those unless --force, which writes zeros for the
// lost sectors. mcopy's copy of the undamaged disk is what every written file is held against.
#include "fat_disks.h"
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qivtest {
namespace {

using nlohmann::json;

// A 1.44M floppy: the FATs from sector 1, the root folder from 19, cluster 2 at sector 33.
constexpr int DataStart = 33;

// What a rescue writes for a sector that never read.
void PutPlaceholder(std::string& image, int64_t sector) {
    // Sector n lies in record n + 1, since one record stands before those of the sectors. The
    // replacement has to be exactly as long as a record, or every record behind it would move and
    // the rest of the image would read as damaged too.
    image.replace(RecordOffset(sector + 1), ImageRecordBytes,
                  std::string(4, '\xFF') + std::string(512, '\0'));
}

// Every test gets a fresh fixture, and so its own disk, image and listing, which is why a test may
// damage image_ freely. entries_ and theirs_ are taken from the undamaged disk in SetUp and stay
// the reference for whatever the test does afterwards.
class QivtoolGet : public ::testing::Test {
  protected:
    // A fatal failure in here keeps the test's body from running, so the bodies can rely on both
    // maps being filled.
    void SetUp() override {
        MakeMtoolsDisk(raw_, 1440, 12);
        ASSERT_EQ(RunQivtool({"pack", raw_, image_}).ExitStatus, 0);
        const ToolResult listed = RunQivtool({"files", "--json", image_});
        ASSERT_EQ(listed.ExitStatus, 0) << Describe(listed);
        const json listing = json::parse(listed.Stdout);
        for (const json& entry : listing["entries"]) {
            // Keyed by the full path as files prints it, with the leading slash and the case of
            // the disk, so lookups must spell it that way: "/FRAG.BIN", not "/frag.bin".
            entries_[entry["path"].get<std::string>()] = entry;
        }
        theirs_ = McopyTree(raw_, dir_.File("theirs"));
    }

    // The first sector on the disk of a file or folder. FAT numbers its data clusters from 2, and
    // here a cluster is one sector, so cluster 2 is sector 33 and cluster 5 is sector 36. It holds
    // for this floppy format only. A path that was not listed throws.
    int64_t FirstSector(const std::string& path) {
        return DataStart + entries_.at(path)["first_cluster"].get<int64_t>() - 2;
    }

    // The file as mcopy wrote it, with zeros for the sectors given (by their place in the file).
    std::string Zeroed(const std::string& path, const std::vector<size_t>& sectors) {
        std::string bytes = theirs_.at(path).Bytes;
        for (const size_t sector : sectors) {
            // The file's last sector is usually shorter than 512 bytes, so the length is cut to
            // what is left: in a file of 1300 bytes sector 2 starts at 1024 and only 276 bytes are
            // zeroed. The size thus never changes. A sector beyond the end of the file makes
            // replace throw.
            const size_t at = sector * 512;
            bytes.replace(at, std::min<size_t>(512, bytes.size() - at),
                          std::string(std::min<size_t>(512, bytes.size() - at), '\0'));
        }
        return bytes;
    }

    MtoolsEnvironment environment_;
    // Must stay declared above raw_ and image_: members are initialised in the order of
    // declaration, and both call dir_.File.
    TempDir dir_;
    const std::string raw_ = dir_.File("disk.img");
    const std::string image_ = dir_.File("disk.qiv");
    std::map<std::string, json> entries_;
    std::map<std::string, TreeNode> theirs_;
};

// The four kinds of destination in turn: a named file, none at all, an existing folder, and "-".
// The paths asked for differ in case from the disk's or use a short name, while the reports and
// the files made carry the name the disk holds.
TEST_F(QivtoolGet, OneFileToAFileAFolderItsOwnNameOrStandardOutput) {
    const std::string out = dir_.File("out.bin");
    WriteFile(out, "an older file");
    // A mode that a newly made file would hardly get by itself, so the check below can tell that
    // the replaced file's mode was carried over.
    ASSERT_EQ(chmod(out.c_str(), 0600), 0);
    const ToolResult toFile = RunQivtool({"get", "--overwrite", image_, "/frag.bin", out});
    ASSERT_EQ(toFile.ExitStatus, 0) << Describe(toFile);
    EXPECT_EQ(toFile.Stdout, out + ": 25000 bytes, /FRAG.BIN from " + image_ + "\n");
    // The whole temporary folder is read, the disk, the image and mcopy's tree with it; only the
    // one node is looked at.
    EXPECT_EQ(ReadTree(dir_.Path()).at("/out.bin"), theirs_.at("/FRAG.BIN"));
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds and leaves the permissions with
    // the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    const std::string work = dir_.File("work");
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    ToolOptions inWork;
    inWork.WorkDir = work;
    // With no destination the file goes to the working directory. It is asked for by its short
    // name but must appear under its long one.
    const ToolResult ownName = RunQivtool({"get", image_, "MYFILE~1.GZ"}, inWork);
    ASSERT_EQ(ownName.ExitStatus, 0) << Describe(ownName);
    EXPECT_EQ(ownName.Stdout, "my file.tar.gz: 1500 bytes, /my file.tar.gz from " + image_ + "\n");
    const ToolResult intoFolder = RunQivtool({"get", image_, "Grüße aus Köln.txt", work});
    ASSERT_EQ(intoFolder.ExitStatus, 0) << Describe(intoFolder);
    const std::map<std::string, TreeNode> written = ReadTree(work);
    // Two files were got into this folder, so a third entry would be something left behind, such
    // as a temporary file.
    EXPECT_EQ(written.size(), 2u) << DescribeTree(written);
    EXPECT_EQ(written.at("/my file.tar.gz"), theirs_.at("/my file.tar.gz"));
    EXPECT_EQ(written.at("/Grüße aus Köln.txt"), theirs_.at("/Grüße aus Köln.txt"));

    const ToolResult toOutput = RunQivtool({"get", image_, "docs/NOTES.TXT", "-"});
    ASSERT_EQ(toOutput.ExitStatus, 0) << Describe(toOutput);
    // Standard output carries the file's bytes and nothing else: the summary line that the other
    // destinations get would corrupt what a pipe receives.
    EXPECT_EQ(toOutput.Stdout, "notes in a folder\n");
    EXPECT_EQ(toOutput.Stderr, "");
}

// A symbolic link in the folder get writes into, planted by whoever may write there: never
// followed, never replaced, and nothing lands where it leads; the rest of the disk is written.
TEST_F(QivtoolGet, WritesOnlyInsideItsFolderThroughNoLinkFoundThere) {
    struct Case {
        const char* Name;
        std::vector<std::string> Folders; // made real under out/ first
        std::string Link;                 // under out/
        // When empty, the link leads to victim/ itself and stands where get expects a folder.
        std::string Target;               // under victim/
        std::vector<std::string> Args;    // after the image; OUT stands for out/
        bool InOut;                       // run in out/
        std::string Complaint;            // the line on standard error, OUT for out/
    };
    // A link in place of a folder is refused with or without files below it, whereas one in place
    // of a file gets one of two complaints: without --overwrite it counts as a file already there,
    // with it as something that is not a regular file. In the case of the link to nothing, new.txt
    // does not exist, so writing through the link would create it in victim/.
    const Case cases[] = {
        {"a folder of the disk's",
         {},
         "Docs",
         "",
         {"--all", "OUT"},
         false,
         "qivtool: OUT/Docs: a symbolic link; nothing is written through it\n"},
        {"a folder deeper down",
         {"Docs"},
         "Docs/Deep Folder",
         "",
         {"--all", "OUT"},
         false,
         "qivtool: OUT/Docs/Deep Folder: a symbolic link; nothing is written through it\n"},
        {"a file of the disk's",
         {},
         "README.TXT",
         "kept.txt",
         {"--all", "OUT"},
         false,
         "qivtool: OUT/README.TXT: is there already; not replaced, --overwrite replaces it\n"},
        {"a file, --overwrite given",
         {},
         "README.TXT",
         "kept.txt",
         {"--all", "OUT", "--overwrite"},
         false,
         "qivtool: OUT/README.TXT: exists and is not a regular file\n"},
        {"a link to nothing",
         {},
         "README.TXT",
         "new.txt",
         {"--all", "OUT", "--overwrite"},
         false,
         "qivtool: OUT/README.TXT: exists and is not a regular file\n"},
        {"one file into the folder",
         {},
         "README.TXT",
         "kept.txt",
         {"readme.txt", "OUT", "--overwrite"},
         false,
         "qivtool: OUT/README.TXT: exists and is not a regular file\n"},
        {"one file under its own name here",
         {},
         "notes.txt",
         "kept.txt",
         {"Docs/notes.txt"},
         true,
         "qivtool: notes.txt: is there already; not replaced, --overwrite replaces it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir place;
        const std::string out = place.File("out");
        const std::string victim = place.File("victim");
        ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(victim.c_str(), 0755), 0);
        WriteFile(victim + "/kept.txt", "the victim's own");
        // mkdir makes one level only, so a nested folder would need its parent earlier in the
        // list.
        for (const std::string& folder : c.Folders) {
            ASSERT_EQ(mkdir((out + "/" + folder).c_str(), 0755), 0);
        }
        const std::string target = c.Target.empty() ? victim : victim + "/" + c.Target;
        ASSERT_EQ(symlink(target.c_str(), (out + "/" + c.Link).c_str()), 0);
        // Taken after kept.txt is written and before get runs, so a changed, added or removed file
        // under victim/ shows up in the comparison.
        const std::map<std::string, TreeNode> before = ReadTree(victim);

        std::vector<std::string> args = {"get", image_};
        for (const std::string& arg : c.Args) {
            // Only an argument that is exactly OUT is replaced; the real path is known only now,
            // as each case has its own temporary folder.
            args.push_back(arg == "OUT" ? out : arg);
        }
        ToolOptions options;
        // The case that gives no destination has to run inside out/, where its link is waiting
        // under the file's own name.
        options.WorkDir = c.InOut ? out : place.Path();
        const ToolResult result = RunQivtool(args, options);
        EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
        std::string complaint = c.Complaint;
        // The last case's complaint names the file without a folder, so there is no OUT to replace
        // in it.
        if (const size_t at = complaint.find("OUT"); at != std::string::npos) {
            complaint.replace(at, 3, out);
        }
        EXPECT_NE(result.Stderr.find(complaint), std::string::npos) << Describe(result);
        EXPECT_EQ(ReadTree(victim), before) << DescribeTree(ReadTree(victim));
        // readlink adds no terminating zero. The zeroed buffer, with one byte kept back, makes the
        // result a proper string. On anything but a link it returns -1, which is how a replaced
        // link is noticed.
        char led[4096] = {};
        ASSERT_GT(readlink((out + "/" + c.Link).c_str(), led, sizeof led - 1), 0)
            << "the link was replaced";
        EXPECT_EQ(std::string(led), target);
        // LAST.BIN is the last file on the disk, so finding it shows that the refusal did not end
        // the run. Single-file cases have no other file to check.
        if (c.Args[0] == "--all") {
            EXPECT_EQ(ReadFile(out + "/LAST.BIN"), theirs_.at("/LAST.BIN").Bytes);
        }
        // The iterator does not go into linked folders by default, so it looks only at what really
        // lies in out/.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            EXPECT_FALSE(entry.path().string().ends_with(".part")) << entry.path();
        }
    }
}

// What is there already is kept unless --overwrite is given: the refusal names each file, the
// files that are not there are written all the same.
TEST_F(QivtoolGet, AFileThereAlreadyIsReplacedOnlyWithOverwrite) {
    const std::string out = dir_.File("out");
    ASSERT_EQ(RunQivtool({"get", image_, "--all", out}).ExitStatus, 0);
    WriteFile(out + "/README.TXT", "my own readme");
    // One file changed and one gone: the second run must keep the first as it is and bring back
    // only the second.
    ASSERT_EQ(unlink((out + "/LAST.BIN").c_str()), 0);
    const ToolResult again = RunQivtool({"get", image_, "--all", out});
    EXPECT_EQ(again.ExitStatus, 1) << Describe(again);
    EXPECT_NE(again.Stderr.find("qivtool: " + out +
                                "/README.TXT: is there already; not replaced, --overwrite "
                                "replaces it\n"),
              std::string::npos)
        << again.Stderr;
    // The disk has 14 files. LAST.BIN is written again and the other 13 are refused, with one line
    // each and no further lines.
    EXPECT_EQ(std::count(again.Stderr.begin(), again.Stderr.end(), '\n'), 13);
    // The folders are counted although they were there already; the file count and the bytes cover
    // only what this run wrote, the 1300 bytes of LAST.BIN.
    EXPECT_EQ(again.Stdout, out + ": 1 file, 1300 bytes, 3 folders, from " + image_ +
                                "; 13 files there already not replaced, --overwrite replaces "
                                "them\n");
    std::map<std::string, TreeNode> expected = theirs_;
    expected["/README.TXT"].Bytes = "my own readme";
    const std::map<std::string, TreeNode> kept = ReadTree(out);
    // Only the bytes are compared here, as the date of this file is that of the test's own write
    // and not the disk's.
    EXPECT_EQ(kept.at("/README.TXT").Bytes, "my own readme");
    EXPECT_EQ(kept.at("/LAST.BIN"), theirs_.at("/LAST.BIN"));
    EXPECT_EQ(kept.size(), theirs_.size()) << DescribeTree(kept);

    // What it replaces keeps its mode and attributes, as every output's replaced file does.
    ASSERT_EQ(chmod((out + "/README.TXT").c_str(), 0640), 0);
    ASSERT_EQ(setxattr((out + "/README.TXT").c_str(), "user.archive", "box 7", 5, 0), 0);
    const ToolResult replaced = RunQivtool({"get", image_, "--all", out, "--overwrite"});
    EXPECT_EQ(replaced.ExitStatus, 0) << Describe(replaced);
    // The full comparison with mcopy's tree holds again, README.TXT included, because --overwrite
    // replaced the test's version of it.
    EXPECT_EQ(ReadTree(out), theirs_);
    struct stat info;
    ASSERT_EQ(stat((out + "/README.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    char value[16] = {};
    // getxattr returns the length of the value, which was stored without a terminating zero; the
    // zeroed buffer supplies one for the next check.
    EXPECT_EQ(getxattr((out + "/README.TXT").c_str(), "user.archive", value, sizeof value), 5);
    EXPECT_EQ(std::string(value), "box 7");

    // One file: to a name, into a folder, under its own name here.
    struct Case {
        std::vector<std::string> Args;
        // The path where get would put the file for these arguments. The test puts its own file
        // there first, so each case really meets an existing one.
        std::string Existing;
    };
    const Case cases[] = {
        {{"README.TXT", dir_.File("mine.txt")}, dir_.File("mine.txt")},
        {{"README.TXT", out}, out + "/README.TXT"},
        {{"README.TXT"}, dir_.File("README.TXT")},
    };
    ToolOptions here;
    // The last case names no destination, so its file lands in the working directory, which has to
    // be the folder that Existing points into.
    here.WorkDir = dir_.Path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Existing);
        WriteFile(c.Existing, "mine");
        std::vector<std::string> args = {"get", image_};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const ToolResult refused = RunQivtool(args, here);
        EXPECT_EQ(refused.ExitStatus, 1) << Describe(refused);
        EXPECT_EQ(refused.Stdout, "");
        EXPECT_NE(refused.Stderr.find(": is there already; not replaced, --overwrite replaces it"),
                  std::string::npos)
            << refused.Stderr;
        EXPECT_EQ(ReadFile(c.Existing), "mine");
        // The same command again with nothing but the option added, so the option alone accounts
        // for the different outcome. It may stand behind the paths.
        args.push_back("--overwrite");
        const ToolResult overwritten = RunQivtool(args, here);
        EXPECT_EQ(overwritten.ExitStatus, 0) << Describe(overwritten);
        EXPECT_EQ(ReadFile(c.Existing), theirs_.at("/README.TXT").Bytes);
    }
}

// Status 1 is for a request that the disk or the destination cannot satisfy, status 2 for a
// command line that makes no sense by itself; only the latter adds the hint to --help.
TEST_F(QivtoolGet, WhatIsNoFileOnTheDiskIsRefused) {
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Stderr;
    };
    WriteFile(dir_.File("plain"), "a file");
    const Case cases[] = {
        {{"nope"}, 1, "qivtool: " + image_ + ": nope: no such file on the disk\n"},
        {{"Docs/nope/x.c"},
         1,
         "qivtool: " + image_ + ": Docs/nope/x.c: no such file on the disk\n"},
        {{"README.TXT/x"}, 1, "qivtool: " + image_ + ": README.TXT/x: no such file on the disk\n"},
        {{"/Docs"}, 1, "qivtool: " + image_ + ": /Docs: a folder; --all DIR copies every file\n"},
        {{"/"},
         1,
         "qivtool: " + image_ +
             ": / names the root folder, not a file; --all DIR copies every file\n"},
        {{"--all", dir_.File("plain")},
         1,
         "qivtool: " + dir_.File("plain") + ": exists and is not a folder\n"},
        {{},
         2,
         "qivtool: get needs the PATH of a file, or --all DIR\n"
         "Try 'qivtool --help' for more information.\n"},
        {{"README.TXT", "--all", dir_.File("all")},
         2,
         "qivtool: PATH excludes --all\nTry 'qivtool --help' for more information.\n"},
    };
    // Taken after the file "plain" is made. Since the listing must stay the same, a refused get
    // may not leave an empty output or create the folder given to --all.
    const std::vector<std::string> before = DirectoryEntries(dir_.Path());
    for (const Case& c : cases) {
        std::vector<std::string> args = {"get", image_};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const ToolResult result = RunQivtool(args);
        EXPECT_EQ(result.ExitStatus, c.Status) << Describe(result);
        EXPECT_EQ(result.Stdout, "");
        EXPECT_EQ(result.Stderr, c.Stderr);
        EXPECT_EQ(DirectoryEntries(dir_.Path()), before);
    }
}

// Three files are hit in three different ways, and the first FAT copy once. The steps go from
// listing to refusal to --force, first for one file and then for all, and each result is held
// against mcopy's tree with the lost sectors zeroed.
TEST_F(QivtoolGet, AFileARescueCouldNotSaveIsMarkedAndWrittenOnlyWithForce) {
    std::string image = ReadFile(image_);
    const int64_t a = FirstSector("/A.BIN");
    // Places 1 and 3 in the file, counted from 0, as given to Zeroed below. A.BIN lies in one
    // piece, so its sectors follow one another on the disk.
    PutPlaceholder(image, a + 1);
    PutPlaceholder(image, a + 3);
    FlipDataByte(image, FirstSector("/C.BIN") + 1, 100); // the record of its first sector
    PutPlaceholder(image, 1); // the first FAT copy's first sector: the second copy stands in
    // The image ends inside LAST.BIN, the last file written: its last two sectors are missing.
    image.resize(RecordOffset(FirstSector("/LAST.BIN") + 2));
    WriteFile(image_, image);

    const ToolResult text = RunQivtool({"files", image_});
    EXPECT_EQ(text.ExitStatus, 1) << Describe(text);
    // The 5 sectors in the summary are 2 + 1 + 2 from the three files. The lost FAT sector is
    // shown in its own line and not added, as it belongs to no file.
    for (const char* line :
         {"\nFAT 1: 9 sectors, 1 lost (1 not read)\nFAT 2: 9 sectors, good\n",
          "  /A.BIN\n            LOST 2 of 20 sectors (2 not read)\n",
          "  /C.BIN\n            LOST 1 of 20 sectors (1 damaged)\n",
          "  /LAST.BIN\n            LOST 2 of 3 sectors (2 missing)\n",
          "\n14 files, 52945 bytes, 3 files hit (5 sectors lost); 3 folders\n"}) {
        EXPECT_NE(text.Stdout.find(line), std::string::npos) << line << "\n" << text.Stdout;
    }
    // Finding the three lines does not rule out more of them, so the marks are counted. The search
    // is case-sensitive: the "lost" of the summary and of the FAT line is not taken for a mark.
    size_t marks = 0;
    for (size_t at = text.Stdout.find("LOST"); at != std::string::npos;
         at = text.Stdout.find("LOST", at + 1)) {
        ++marks;
    }
    EXPECT_EQ(marks, 3u) << text.Stdout;

    const json listing = json::parse(RunQivtool({"files", "--json", image_}).Stdout);
    EXPECT_EQ(listing["complete"], false);
    EXPECT_EQ(listing["summary"]["files_hit"], 3);
    EXPECT_EQ(listing["fats"][0]["lost"]["not_read"], 1);
    std::map<std::string, json> lost;
    for (const json& entry : listing["entries"]) {
        if (entry["hit"].get<bool>()) {
            lost[entry["path"].get<std::string>()] = entry["lost"];
        }
    }
    // The "lost" object of an entry as files --json writes it. unreachable stays 0 because the
    // second FAT copy still gives every chain in full.
    const auto loss = [](int missing, int notRead, int damaged) {
        return json{{"missing", missing},
                    {"not_read", notRead},
                    {"damaged", damaged},
                    {"unreachable", 0},
                    {"total", missing + notRead + damaged}};
    };
    // Comparing whole maps also shows that no other file or folder is marked as hit.
    EXPECT_EQ(lost, (std::map<std::string, json>{{"/A.BIN", loss(0, 2, 0)},
                                                 {"/C.BIN", loss(0, 0, 1)},
                                                 {"/LAST.BIN", loss(2, 0, 0)}}));

    const ToolResult refused = RunQivtool({"get", image_, "A.BIN", dir_.File("a.bin")});
    EXPECT_EQ(refused.ExitStatus, 1) << Describe(refused);
    EXPECT_EQ(refused.Stderr, "qivtool: " + image_ +
                                  ": /A.BIN: 2 of 20 sectors lost (2 not read); not written, "
                                  "--force writes it with zeros for them\n");
    // A refusal comes before anything is created, so not even an empty file is there.
    EXPECT_EQ(ReadTree(dir_.Path()).count("/a.bin"), 0u);
    const ToolResult forced = RunQivtool({"get", "--force", image_, "A.BIN", dir_.File("a.bin")});
    ASSERT_EQ(forced.ExitStatus, 0) << Describe(forced);
    EXPECT_EQ(forced.Stdout, dir_.File("a.bin") + ": 10000 bytes, /A.BIN from " + image_ +
                                 "; 2 of 20 sectors lost (2 not read), written as zeros\n");
    EXPECT_EQ(ReadFile(dir_.File("a.bin")), Zeroed("/A.BIN", {1, 3}));

    // Every other file, whole; the three hit ones only with --force.
    const ToolResult all = RunQivtool({"get", image_, "--all", dir_.File("good")});
    EXPECT_EQ(all.ExitStatus, 1) << Describe(all);
    EXPECT_EQ(all.Stderr,
              "qivtool: " + image_ +
                  ": /A.BIN: 2 of 20 sectors lost (2 not read); not written, --force writes it "
                  "with zeros for them\n"
                  "qivtool: " +
                  image_ +
                  ": /C.BIN: 1 of 20 sectors lost (1 damaged); not written, --force writes it "
                  "with zeros for them\n"
                  "qivtool: " +
                  image_ +
                  ": /LAST.BIN: 2 of 3 sectors lost (2 missing); not written, --force writes it "
                  "with zeros for them\n");
    // The whole disk's 52945 bytes less 10000 for A.BIN, 10000 for C.BIN and 1300 for LAST.BIN
    // give 31645.
    EXPECT_EQ(all.Stdout, dir_.File("good") + ": 11 files, 31645 bytes, 3 folders, from " + image_ +
                              "; 3 files hit not written, --force writes them\n");
    std::map<std::string, TreeNode> good = theirs_;
    for (const char* hit : {"/A.BIN", "/C.BIN", "/LAST.BIN"}) {
        good.erase(hit);
    }
    EXPECT_EQ(ReadTree(dir_.File("good")), good);

    const ToolResult allForced = RunQivtool({"get", image_, "--all", dir_.File("every"), "-f"});
    EXPECT_EQ(allForced.ExitStatus, 0) << Describe(allForced);
    EXPECT_EQ(allForced.Stderr, "");
    std::map<std::string, TreeNode> every = theirs_;
    every["/A.BIN"].Bytes = Zeroed("/A.BIN", {1, 3});
    // One flipped byte costs the whole sector: which byte is wrong cannot be told, so all 512 are
    // written as zeros.
    every["/C.BIN"].Bytes = Zeroed("/C.BIN", {0});
    // The file keeps its 1300 bytes although the image ends early: 512 from the disk, then 788
    // zeros.
    every["/LAST.BIN"].Bytes = Zeroed("/LAST.BIN", {1, 2});
    EXPECT_EQ(ReadTree(dir_.File("every")), every);
    EXPECT_NE(allForced.Stdout.find(dir_.File("every") +
                                    "/LAST.BIN: 2 of 3 sectors lost (2 missing), written as "
                                    "zeros\n"),
              std::string::npos)
        << allForced.Stdout;
    // Picks out the last line. Starting at size - 2 steps over the final newline, so rfind stops
    // at the one before it; were there only one line, npos + 1 would wrap to 0 and give all of it.
    EXPECT_EQ(
        allForced.Stdout.substr(allForced.Stdout.rfind('\n', allForced.Stdout.size() - 2) + 1),
        dir_.File("every") + ": 14 files, 52945 bytes, 3 folders, from " + image_ +
            "; 3 files hit written with zeros for the lost sectors\n");
    // The same file to standard output: the bytes there, what was lost on standard error.
    const ToolResult toOutput = RunQivtool({"get", "-f", image_, "LAST.BIN", "-"});
    ASSERT_EQ(toOutput.ExitStatus, 0) << Describe(toOutput);
    EXPECT_EQ(toOutput.Stdout, every["/LAST.BIN"].Bytes);
    EXPECT_EQ(toOutput.Stderr,
              "qivtool: " + image_ +
                  ": /LAST.BIN: 2 of 3 sectors lost (2 missing), written as zeros\n");
}

// A sector that the listing read and that does not read again when its file is got, as a
// marginal sector on a drive does: zeros in its place would pass for the file's data, so the file
// is not written (nor its .part left), the others are, and the status says the disk let it down.
TEST_F(QivtoolGet, ASectorThatReadsOnceAndThenNoMoreIsNoFileGot) {
    const int sector = static_cast<int>(FirstSector("/FRAG.BIN")) + 1;
    // Options that run the tool under the fault library with one rule for this sector. A negative
    // passes gives the rule that never fails, used with a log to count reads; otherwise that many
    // reads go through and the later ones fail.
    const auto armed = [&](int passes, const std::string& log) {
        ToolOptions options;
        options.Env = WithFaultLibrary(FaultEnvironment(
            raw_, {{FaultOp::Read, sector, passes < 0 ? 0 : -1, 0, passes < 0 ? 0 : passes}}, log));
        return options;
    };
    // The attempts the listing makes of it, counted under a rule that never fails.
    ASSERT_EQ(RunQivtool({"files", raw_}, armed(-1, dir_.File("listing.log"))).ExitStatus, 0);
    const int listed = CountAttempts(dir_.File("listing.log"), FaultOp::Read, sector);
    // With no read counted, the fault would strike at the first read, and the test would no longer
    // show a sector that was good before.
    ASSERT_GE(listed, 1);

    // get lists the disk before it copies, which uses up the reads let through; the next one, for
    // the file's data, fails. The count is measured because it depends on how the listing reads
    // the disk.
    const ToolResult one =
        RunQivtool({"get", raw_, "/frag.bin", dir_.File("one.bin")}, armed(listed, ""));
    EXPECT_EQ(one.ExitStatus, 1) << Describe(one);
    EXPECT_NE(one.Stderr.find("a sector of it did not read this time; not written"),
              std::string::npos)
        << one.Stderr;
    const std::vector<std::string> entries = DirectoryEntries(dir_.Path());
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "one.bin"), 0);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "one.bin.part"), 0);

    const ToolResult all = RunQivtool({"get", raw_, "--all", dir_.File("all")}, armed(listed, ""));
    EXPECT_EQ(all.ExitStatus, 1) << Describe(all);
    const std::map<std::string, TreeNode> written = ReadTree(dir_.File("all"));
    EXPECT_EQ(written.count("/FRAG.BIN"), 0u) << DescribeTree(written);
    ASSERT_EQ(written.count("/LAST.BIN"), 1u) << DescribeTree(written);
    // The comparison is made inside EXPECT_TRUE, so a mismatch does not print both files' bytes.
    EXPECT_TRUE(written.at("/LAST.BIN").Bytes == theirs_.at("/LAST.BIN").Bytes);
}

// Each case loses sectors that hold the file system's own data rather than a file's. What can
// still be listed must agree with the whole disk, and --force must not turn unknown entries or
// chains into success.
TEST_F(QivtoolGet, LostSectorsOfTheBootSectorTheRootFolderAndBothFatCopies) {
    struct Case {
        const char* Name;
        std::vector<int64_t> NotRead; // sectors
        const char* Line;             // a line files shows
        bool AllListed;
    };
    // Each FAT copy has 9 sectors, the first from sector 1 and the second from 10, so sectors 1
    // and 10 are the same part of both and neither copy can stand in for the other.
    const Case cases[] = {
        {"boot sector",
         {0},
         "boot sector: not read; the layout of a standard 1.44M floppy is used, as the media "
         "byte of a FAT copy shows\n",
         true},
        {"root folder",
         {19},
         "root folder: 14 sectors, 1 lost (1 not read): the entries there are unknown\n",
         false},
        {"both FAT copies",
         {1, 10},
         "FAT: 1 sector lost in every copy: the chains through it are unknown\n",
         true},
    };
    const std::string whole = ReadFile(image_);
    for (const Case& c : cases) {
        // Every case starts again from the whole image, so the losses do not add up from one case
        // to the next.
        std::string image = whole;
        for (const int64_t sector : c.NotRead) {
            PutPlaceholder(image, sector);
        }
        WriteFile(image_, image);
        const ToolResult text = RunQivtool({"files", image_});
        EXPECT_EQ(text.ExitStatus, 1) << c.Name << "\n" << Describe(text);
        EXPECT_NE(text.Stdout.find(c.Line), std::string::npos) << c.Name << "\n" << text.Stdout;
        const json listing = json::parse(RunQivtool({"files", "--json", image_}).Stdout);
        size_t listed = 0;
        for (const json& entry : listing["entries"]) {
            ++listed;
            // What is listed is what the whole disk lists.
            const json& before = entries_.at(entry["path"].get<std::string>());
            EXPECT_EQ(entry["size"], before["size"]) << c.Name << entry["path"];
            EXPECT_EQ(entry["first_cluster"], before["first_cluster"]) << c.Name;
        }
        // Checked in both directions: the root folder's case must list fewer entries, since its
        // lost sector held some.
        EXPECT_EQ(listed == entries_.size(), c.AllListed) << c.Name << ": " << listed;
        if (std::string(c.Name) == "both FAT copies") {
            // Each file of more than one cluster needs a link in the lost sector.
            EXPECT_EQ(listing["summary"]["files_hit"], 7) << text.Stdout;
            // The folder entry gives the first cluster, so that one sector is still found; the
            // link to the second is lost, and with it the other 48 of the file's 49.
            EXPECT_NE(text.Stdout.find("  /FRAG.BIN\n            LOST 48 of 49 sectors (48 "
                                       "unreachable); its chain breaks: the link of cluster "),
                      std::string::npos)
                << text.Stdout;
        }
        const ToolResult all = RunQivtool({"get", image_, "--all", dir_.File(c.Name), "--force"});
        // Only the lost boot sector can be made up for, by the standard layout, so all files are
        // got. In the other cases entries or chains stay unknown, and even --force ends with
        // status 1.
        EXPECT_EQ(all.ExitStatus, std::string(c.Name) == "boot sector" ? 0 : 1) << c.Name << "\n"
                                                                                << Describe(all);
    }
}

} // namespace
} // namespace qivtest
