// Disks made to hurt the reader, through the binary: folders whose chains are tails of one chain
// (each would list the rest of the disk again), files that all claim the same clusters (each
// would be the whole disk again), and entries of one folder that come out under one name. What
// files and get do with them grows with the disk, and nothing on them is lost or written twice
// over another.
#include "fat_disks.h"
#include "fixtures/disks.h"
#include "hostile_disks.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qivtest {
namespace {

using nlohmann::json;

// The sanitizer build's binary takes several times the memory and time of the others: its bounds
// are as much wider, still far below what a listing of what the folders claim would take.
#ifdef QIV_SANITIZED
constexpr double SanitizerFactor = 4;
#else
constexpr double SanitizerFactor = 1;
#endif

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// A run that a disk could make endless or huge: stopped by the system well before it could take
// the machine down (the sanitizer build reserves address space it never uses, so only time).
ToolOptions Limited() {
    ToolOptions options;
    options.CpuLimit = 30;
#ifdef QIV_SANITIZED
    // Freed memory the sanitizer holds back to catch a use after free is not the program's.
    options.Env["ASAN_OPTIONS"] = "quarantine_size_mb=8";
#else
    options.AddressSpaceLimit = rlim_t{2} << 30;
#endif
    return options;
}

TEST(QivtoolHostileDisks, FoldersOnTailsOfOneChainAreListedOnceInBoundedMemoryAndTime) {
    TempDir dir;
    const uint32_t clusters = RawFloppy::Clusters; // the worst: the whole data area one chain
    const std::string image = dir.File("tails.qiv");
    WriteFile(image, FoldersOnTailsOfOneChain(clusters).Image());
    const ToolResult files = RunQivtool({"files", image}, Limited());
    ASSERT_EQ(files.Signal, 0) << files.Stderr;
    EXPECT_EQ(files.ExitStatus, 1) << files.Stderr;
    EXPECT_EQ(files.Stderr, "");
    EXPECT_LT(files.PeakKilobytes, 64 * 1024 * SanitizerFactor);
    EXPECT_LT(files.CpuSeconds, 2 * SanitizerFactor);
    const size_t entries = 1 + 16 * clusters;
    EXPECT_NE(
        files.Stdout.find(NumberedText("\n0 files, 0 bytes, 0 files hit; ", entries, " folders; ") +
                          NumberedText("", entries, " cross-linked\n")),
        std::string::npos)
        << files.Stdout.substr(files.Stdout.size() - std::min<size_t>(files.Stdout.size(), 300));
    EXPECT_NE(files.Stdout.find(NumberedText("  /TOP\n            cross-linked: shares clusters "
                                             "with /TOP/D0 and ",
                                             entries - 2, " more\n")),
              std::string::npos);
    EXPECT_EQ(Count(files.Stdout, "\n            its entries are not listed again: its "
                                  "clusters are those of /TOP, listed before\n"),
              entries - 1);

    // The JSON of it is written an entry at a time, in the same memory.
    const ToolResult listed = RunQivtool({"files", "--json", image}, Limited());
    ASSERT_EQ(listed.Signal, 0) << listed.Stderr;
    EXPECT_LT(listed.PeakKilobytes, 64 * 1024 * SanitizerFactor);
    const json document = json::parse(listed.Stdout);
    ASSERT_EQ(document["entries"].size(), entries);
    EXPECT_EQ(document["entries"][1]["listed"], "seen_before");
    EXPECT_EQ(document["entries"][1]["cross_linked_with"], "/TOP");
    EXPECT_EQ(document["summary"]["cross_linked"], entries);
}

TEST(QivtoolHostileDisks, GetOfFoldersOnTailsOfOneChainMakesEachFolderOnce) {
    TempDir dir;
    const uint32_t clusters = 100;
    const std::string image = dir.File("tails.qiv");
    WriteFile(image, FoldersOnTailsOfOneChain(clusters).Image());
    const ToolResult got = RunQivtool({"get", image, "--all", dir.File("out")}, Limited());
    ASSERT_EQ(got.Signal, 0) << got.Stderr.substr(0, 300);
    EXPECT_EQ(got.ExitStatus, 1);
    EXPECT_EQ(got.Stdout, dir.File("out") + ": 0 files, 0 bytes, " +
                              std::to_string(1 + 16 * clusters) + " folders, from " + image + "\n");
    EXPECT_EQ(DirectoryEntries(dir.File("out")), std::vector<std::string>{"TOP"});
    EXPECT_EQ(DirectoryEntries(dir.File("out/TOP")).size(), 16 * clusters);
    EXPECT_EQ(DirectoryEntries(dir.File("out/TOP/D1")), std::vector<std::string>{});
}

// Two files whose chains cross, as a damaged FAT leaves them: each is marked with the other, and
// get writes each whole, the clusters they share in both.
TEST(QivtoolHostileDisks, CrossLinkedFilesAreMarkedAndEachWrittenWhole) {
    TempDir dir;
    RawFloppy disk;
    for (uint32_t cluster = 2; cluster < 10; ++cluster) {
        disk.Fill(cluster, NumberedText("cluster ", cluster, " "));
    }
    disk.Chain(2, 6); // A.BIN: 2 to 7
    disk.Link(8, 9);  // B.BIN: 8, 9, then into A.BIN's 4 to 7
    disk.Link(9, 4);
    disk.PutEntry(0, 0, "A       BIN", ArchiveAttribute, 2, 6 * 512);
    disk.PutEntry(0, 1, "B       BIN", ArchiveAttribute, 8, 6 * 512);
    disk.PutEntry(0, 2, "C       TXT", ArchiveAttribute, 20, 5);
    disk.Fill(20, "apart");
    disk.Link(20, RawFloppy::EndOfChain);
    const std::string image = dir.File("crossed.qiv");
    WriteFile(image, disk.Image());
    std::string a;
    std::string b;
    for (const uint32_t cluster : {2, 3, 4, 5, 6, 7}) {
        a += disk.ClusterBytes(cluster);
    }
    for (const uint32_t cluster : {8, 9, 4, 5, 6, 7}) {
        b += disk.ClusterBytes(cluster);
    }

    const ToolResult files = RunQivtool({"files", image});
    EXPECT_EQ(files.ExitStatus, 1) << Describe(files);
    for (const char* line :
         {"  /A.BIN\n            cross-linked: shares clusters with /B.BIN\n",
          "  /B.BIN\n            cross-linked: shares clusters with /A.BIN\n", "  /C.TXT\n",
          "\n3 files, 6149 bytes, 0 files hit; 0 folders; 2 "
          "cross-linked\n"}) {
        EXPECT_NE(files.Stdout.find(line), std::string::npos) << line << "\n" << files.Stdout;
    }
    const json listing = json::parse(RunQivtool({"files", "--json", image}).Stdout);
    EXPECT_EQ(listing["entries"][0]["cross_linked_with"], "/B.BIN");
    EXPECT_EQ(listing["entries"][1]["cross_linked_with"], "/A.BIN");
    EXPECT_EQ(listing["entries"][2]["cross_linked_with"], nullptr);
    EXPECT_EQ(listing["complete"], false);

    const std::string out = dir.File("out");
    const ToolResult all = RunQivtool({"get", image, "--all", out});
    EXPECT_EQ(all.ExitStatus, 0) << Describe(all);
    EXPECT_EQ(all.Stderr, "");
    EXPECT_EQ(all.Stdout, out +
                              "/A.BIN: cross-linked with /B.BIN, written with the clusters they "
                              "share\n" +
                              out +
                              "/B.BIN: cross-linked with /A.BIN, written with the clusters "
                              "they share\n" +
                              out + ": 3 files, 6149 bytes, 0 folders, from " + image +
                              "; 2 cross-linked files written with the clusters they share\n");
    EXPECT_EQ(FirstDifference(ReadFile(out + "/A.BIN"), a), "");
    EXPECT_EQ(FirstDifference(ReadFile(out + "/B.BIN"), b), "");
    EXPECT_EQ(ReadFile(out + "/C.TXT"), "apart");
}

// Files that all claim the disk's whole data: get --all writes what they share up to a bound the
// summary names (the disk's size, times FatSharedBound), the rest only with --force; one file
// asked for alone is always written whole.
TEST(QivtoolHostileDisks, FilesOfOneChainAreWrittenWithinABoundOfTheDisksSize) {
    TempDir dir;
    const uint32_t clusters = 2800;
    const std::string image = dir.File("shared.qiv");
    const RawFloppy disk = FilesOfOneChain(200, clusters);
    WriteFile(image, disk.Image());
    const std::string data = disk.Raw().substr(33 * 512, clusters * 512);

    const ToolResult files = RunQivtool({"files", image}, Limited());
    EXPECT_EQ(files.ExitStatus, 1);
    EXPECT_LT(files.CpuSeconds, 2 * SanitizerFactor);
    EXPECT_NE(files.Stdout.find("  /F0.BIN\n            cross-linked: shares clusters with "
                                "/F1.BIN and 198 more\n"),
              std::string::npos);
    EXPECT_NE(files.Stdout.find("  /F4.BIN\n            cross-linked: shares clusters with "
                                "/F0.BIN\n"),
              std::string::npos);
    // The bound runs out inside the sixth file's chain.
    for (const char* line : {"  /F5.BIN\n            cross-linked: shares clusters with /F0.BIN; "
                             "2480 of its sectors are not followed: the files of this disk share "
                             "more than 4 times its sectors\n",
                             "  /F6.BIN\n            cross-linked: shares clusters with /F0.BIN; "
                             "2800 of its sectors are not followed: the files of this disk share "
                             "more than 4 times its sectors\n"}) {
        EXPECT_NE(files.Stdout.find(line), std::string::npos)
            << line << files.Stdout.substr(0, 2000);
    }

    const std::string out = dir.File("out");
    const ToolResult all = RunQivtool({"get", image, "--all", out}, Limited());
    EXPECT_EQ(all.ExitStatus, 1);
    EXPECT_EQ(Count(all.Stderr, "; not written: the files of this disk share more than 4 times "
                                "its sectors, --force writes it\n"),
              195u);
    EXPECT_NE(all.Stderr.find(": /F199.BIN: cross-linked with /F0.BIN; not written"),
              std::string::npos);
    EXPECT_EQ(all.Stdout.substr(all.Stdout.rfind('\n', all.Stdout.size() - 2) + 1),
              out + ": 5 files, 7168000 bytes, 0 folders, from " + image +
                  "; 5 cross-linked files written with the clusters they share; 195 cross-linked "
                  "files past 4 times the disk's size not written, --force writes them\n");
    uint64_t written = 0;
    for (const std::string& name : DirectoryEntries(out)) {
        const std::string bytes = ReadFile(out + "/" + name);
        EXPECT_EQ(FirstDifference(bytes, data), "") << name;
        written += bytes.size();
    }
    EXPECT_LE(written, (1 + 4) * uint64_t{RawFloppy::Sectors} * 512);

    const ToolResult alone = RunQivtool({"get", image, "F199.BIN", dir.File("alone.bin")});
    EXPECT_EQ(alone.ExitStatus, 0) << Describe(alone);
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("alone.bin")), data), "");

    // With --force every one is written, each whole.
    const std::string few = dir.File("few.qiv");
    WriteFile(few, FilesOfOneChain(8, 2000).Image());
    const std::string fewData = FilesOfOneChain(8, 2000).Raw().substr(33 * 512, 2000 * 512);
    const ToolResult bounded = RunQivtool({"get", few, "--all", dir.File("bounded")});
    EXPECT_EQ(bounded.ExitStatus, 1);
    EXPECT_EQ(DirectoryEntries(dir.File("bounded")).size(), 6u);
    const ToolResult forced = RunQivtool({"get", "--force", few, "--all", dir.File("forced")});
    EXPECT_EQ(forced.ExitStatus, 0) << Describe(forced);
    const std::vector<std::string> names = DirectoryEntries(dir.File("forced"));
    EXPECT_EQ(names.size(), 8u);
    for (const std::string& name : names) {
        EXPECT_EQ(FirstDifference(ReadFile(dir.File("forced/" + name)), fewData), "") << name;
    }
}

// Entries of one folder that come out under one name: a folder damaged into two entries of one
// name, a long name that is another entry's short name, names that differ only in case (FAT
// takes them as one), two folders of one name. Each is written, the later under a name that says
// so; the listing and the summaries say which.
TEST(QivtoolHostileDisks, EntriesOfOneNameAreAllWrittenTheLaterRenamed) {
    TempDir dir;
    RawFloppy disk;
    uint32_t slot = 0;
    const auto file = [&](uint32_t folder, const std::string& name11, uint32_t cluster,
                          const std::string& content, const std::u16string& longName = u"") {
        disk.Fill(cluster, content);
        disk.Link(cluster, RawFloppy::EndOfChain);
        const uint32_t size = static_cast<uint32_t>(content.size());
        if (longName.empty()) {
            disk.PutEntry(folder, slot++, name11, ArchiveAttribute, cluster, size);
        } else {
            slot += disk.PutLongNamed(folder, slot, longName, name11, cluster, size);
        }
    };
    file(0, "README  TXT", 2, "the first readme");
    file(0, "README  TXT", 3, "the second readme");
    file(0, "NOTES   TXT", 4, "short-named notes");
    file(0, "NOTES~1 TXT", 5, "long-named notes", u"NOTES.TXT");
    file(0, "README~1TXT", 6, "a lower-case readme", u"readme.txt");
    file(0, std::string("AB\0C    TXT", 11), 7, "a name with a NUL");
    file(0, std::string("AB\0D    TXT", 11), 8, "another name with a NUL");
    for (const uint32_t folder : {9, 10}) {
        disk.Link(folder, RawFloppy::EndOfChain);
        disk.PutEntry(0, slot++, "DOCS       ", FolderAttribute, folder, 0);
        disk.PutEntry(folder, 0, "X       TXT", ArchiveAttribute, folder + 2, 8);
        disk.Fill(folder + 2, NumberedText("x in ", folder, "?"));
        disk.Link(folder + 2, RawFloppy::EndOfChain);
    }
    const std::string image = dir.File("names.qiv");
    WriteFile(image, disk.Image());
    const std::map<std::string, std::string> expected = {
        {"/README.TXT", "the first readme"},
        {"/README (2).TXT", "the second readme"},
        {"/NOTES.TXT", "short-named notes"},
        {"/NOTES (2).TXT", "long-named notes"},
        {"/readme (3).txt", "a lower-case readme"},
        {"/AB\\x00C.TXT", "a name with a NUL"},
        {"/AB\\x00D.TXT", "another name with a NUL"},
        {"/DOCS/X.TXT", "x in 9?x"},
        {"/DOCS (2)/X.TXT", "x in 10?"},
    };

    const ToolResult files = RunQivtool({"files", image});
    EXPECT_EQ(files.ExitStatus, 1) << Describe(files);
    for (const char* line :
         {"  /README (2).TXT\n            its name on the disk, README.TXT, is /README.TXT's "
          "too: listed and written as README (2).TXT\n",
          "  /NOTES (2).TXT\n            its name on the disk, NOTES.TXT, is /NOTES.TXT's too: "
          "listed and written as NOTES (2).TXT\n",
          "  /readme (3).txt\n            its name on the disk, readme.txt, is /README.TXT's "
          "too: listed and written as readme (3).txt\n",
          "  /DOCS (2)\n            its name on the disk, DOCS, is /DOCS's too: listed and "
          "written as DOCS (2)\n",
          "  /DOCS (2)/X.TXT\n", "  /AB\\x00C.TXT\n", "  /AB\\x00D.TXT\n",
          "\n9 files, 141 bytes, 0 files hit; 2 folders; 4 renamed, their name taken by an "
          "entry before them in their folder\n"}) {
        EXPECT_NE(files.Stdout.find(line), std::string::npos) << line << "\n" << files.Stdout;
    }

    const std::string out = dir.File("out");
    const ToolResult all = RunQivtool({"get", image, "--all", out});
    EXPECT_EQ(all.ExitStatus, 0) << Describe(all);
    EXPECT_EQ(all.Stderr, "");
    for (const std::string& line : std::vector<std::string>{
             "/README (2).TXT: its name on the disk, README.TXT, is /README.TXT's too: listed and "
             "written as README (2).TXT\n",
             "/DOCS (2): its name on the disk, DOCS, is /DOCS's too: listed and written as DOCS "
             "(2)\n",
             ": 9 files, 141 bytes, 2 folders, from " + image +
                 "; 4 written under another name, their own taken by an entry before them\n"}) {
        EXPECT_NE(all.Stdout.find(line), std::string::npos) << line << "\n" << all.Stdout;
    }
    std::map<std::string, std::string> written;
    for (const auto& [path, node] : ReadTree(out)) {
        if (!node.Folder) {
            written[path] = node.Bytes;
        }
    }
    EXPECT_EQ(written, expected);

    // Each is got by the name it is listed under (but those with an escape in it: a backslash
    // parts the path).
    for (const auto& [path, content] : expected) {
        if (path.find('\\') != std::string::npos) {
            continue;
        }
        const ToolResult one = RunQivtool({"get", image, path, "-"});
        EXPECT_EQ(one.ExitStatus, 0) << path << "\n" << Describe(one);
        EXPECT_EQ(one.Stdout, content) << path;
    }
}

} // namespace
} // namespace qivtest
