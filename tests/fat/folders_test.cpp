// Folders: the walk through the tree with its names, long names that do not belong, lost folder
// sectors, folders that loop or nest without end, and the dates of entries.
#include "fat/memory_disk.h"

#include <gtest/gtest.h>

#include <functional>

namespace fattest {
namespace {

// Keeps the order of the walk, so a comparison with a list of paths checks the order of the
// entries as well as their names.
std::vector<std::string> PathsOf(const std::vector<Listed>& listed) {
    std::vector<std::string> paths;
    for (const Listed& entry : listed) {
        paths.push_back(entry.Path);
    }
    return paths;
}

// Files, folders and raw entries are mixed in the root and in Docs, and the one list of paths then
// shows both what is left out (labels, the deleted entry, all behind the end mark) and that a
// folder's content follows the folder at once.
TEST(FatFolders, TheTreeDepthFirstWithItsNamesAndTheVolumeLabel) {
    MemoryDisk disk;
    uint8_t entry[32];
    // A label uses all eleven name bytes without a dot, so it is compared below with its four
    // padding spaces.
    MemoryDisk::ShortEntry(entry, "QIVTEST    ", FatVolumeLabel, 0, 0);
    disk.AddRawEntry(0, entry);
    disk.AddFile(0, "README.TXT", "read me");
    disk.AddFile(0, "ALONGF~1.TEX", "long", u"A long file name.text");
    const uint32_t docs = disk.AddFolder(0, "DOCS", u"Docs");
    MemoryDisk::ShortEntry(entry, "BIG     BIN", 0x20, 0, 0);
    entry[12] = 0x18; // base and extension in lower case, as Windows NT keeps such names
    disk.AddRawEntry(docs, entry);
    // A label entry inside a subfolder is not the volume's label. ListTree keeps the last label it
    // is given, so if the walk reported this one, the check for "QIVTEST    " would fail.
    MemoryDisk::ShortEntry(entry, "INNER      ", FatVolumeLabel, 0, 0);
    disk.AddRawEntry(docs, entry);
    const uint32_t deep = disk.AddFolder(docs, "DEEP");
    disk.AddFile(deep, "X.C", "int x;");
    MemoryDisk::ShortEntry(entry, "GONE    TXT", 0x20, 0, 0);
    // 0xE5 as the first name byte marks a deleted entry, which must not turn up in the list.
    entry[0] = 0xE5;
    disk.AddRawEntry(0, entry);
    // A first byte of 0x05 stands for a real 0xE5, which would otherwise read as the deleted mark,
    // so the path is expected to begin with \xE5. The literal is split because A, B and C are hex
    // digits and would be taken into the escape.
    MemoryDisk::ShortEntry(entry,
                           "\x05"
                           "ABC    TXT",
                           0x20, 0, 0);
    disk.AddRawEntry(0, entry);
    disk.AddFile(0, "EMPTY.DAT", "");
    // An entry whose first byte is zero ends the folder. AFTER.END goes into the place behind it
    // and must stay unlisted although its entry is sound.
    uint8_t end[32] = {};
    disk.AddRawEntry(0, end);
    disk.AddFile(0, "AFTER.END", "not listed");

    Reader reader;
    ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
    std::string label;
    const std::vector<Listed> listed = ListTree(*reader.Volume, &label);
    EXPECT_EQ(label, "QIVTEST    ");
    EXPECT_EQ(PathsOf(listed),
              (std::vector<std::string>{"/README.TXT", "/A long file name.text", "/Docs",
                                        "/Docs/big.bin", "/Docs/DEEP", "/Docs/DEEP/X.C",
                                        "/\xE5"
                                        "ABC.TXT",
                                        "/EMPTY.DAT"}));
    // One depth for each path above: the root's entries are at 0, big.bin and DEEP at 1, X.C at 2,
    // and the last two are back at 0 once Docs is left.
    const std::vector<int> depths = {0, 0, 0, 1, 1, 2, 0, 0};
    for (size_t i = 0; i < listed.size() && i < depths.size(); ++i) {
        EXPECT_EQ(listed[i].Depth, depths[i]) << listed[i].Path;
        EXPECT_EQ(listed[i].NotListed, FatNotListed::Listed) << listed[i].Path;
    }
    // Eight characters, a dot, three characters and the closing zero make 13.
    char shortName[13];
    FatShortNameText(listed[1].Entry, false, shortName);
    EXPECT_STREQ(shortName, "ALONGF~1.TEX");
    // With false the case bits in byte 12 are not applied: the entry listed as big.bin gives
    // BIG.BIN here.
    FatShortNameText(listed[3].Entry, false, shortName);
    EXPECT_STREQ(shortName, "BIG.BIN");
    EXPECT_EQ(ReadWhole(*reader.Volume, listed[5]), "int x;");
}

// One way of storing a long name before the short entry SHORT~1.TXT. Kept says whether the reader
// should show the long name; if not, the entry must still be listed, under its short name.
struct Belonging {
    const char* Name;
    std::u16string LongName;
    // Changes the parts (first to last as stored) and may add entries before the short one.
    std::function<void(std::vector<std::vector<uint8_t>>&)> Damage;
    bool Kept;
};

TEST(FatFolders, ALongNameIsKeptOnlyWhenItIsWholeAndBelongsToItsEntry) {
    // Thirty units, a zero and eight units of padding fill three parts of 13. They are stored as
    // numbers 3, 2, 1, so parts[0] carries the mark of the last part and parts[1] is number 2.
    const std::u16string thirty = u"a name of thirty characters ok";
    // Names of 255 and 256 units both take 20 parts (260 units), so only the length itself can
    // tell the too long one apart. Since 20 parts are the most a name needs, a first part that
    // claims to be number 25 is refused as well.
    const Belonging cases[] = {
        {"whole", thirty, [](auto&) {}, true},
        {"the longest, 255", std::u16string(255, u'n'), [](auto&) {}, true},
        {"256: too long", std::u16string(256, u'n'), [](auto&) {}, false},
        {"checksum of another short name", thirty,
         [](auto& parts) {
             for (auto& part : parts) {
                 // The same bit is flipped in every part, so the parts still agree with each other
                 // and only the comparison with the short name can reveal the mismatch.
                 part[13] ^= 0x01;
             }
         },
         false},
        {"parts out of order", thirty, [](auto& parts) { std::swap(parts[1], parts[2]); }, false},
        {"a part left out", thirty, [](auto& parts) { parts.erase(parts.begin() + 1); }, false},
        {"no first part", thirty, [](auto& parts) { parts.erase(parts.begin()); }, false},
        {"a deleted entry before the short one", thirty,
         [](auto& parts) {
             // The parts are whole and in order here, but the deleted entry comes between them and
             // the short entry, and that alone must break the tie.
             std::vector<uint8_t> deleted(32, 0);
             deleted[0] = 0xE5;
             deleted[11] = 0x20;
             parts.push_back(deleted);
         },
         false},
        {"more parts than a name has", thirty,
         [](auto& parts) { parts[0][0] = static_cast<uint8_t>(0x40 | 25); }, false},
        {"a slash", u"one/two", [](auto&) {}, false},
        {"a backslash", u"one\\two", [](auto&) {}, false},
        {"dot dot", u"..", [](auto&) {}, false},
    };
    for (const Belonging& c : cases) {
        MemoryDisk disk;
        const std::string name11 = MemoryDisk::ShortName("SHORT~1.TXT");
        std::vector<std::vector<uint8_t>> parts = MemoryDisk::LongNameParts(c.LongName, name11);
        // The damage is done before anything is written, so the parts are stored one by one as raw
        // entries; AddFile would store them only intact.
        c.Damage(parts);
        for (const std::vector<uint8_t>& part : parts) {
            uint8_t raw[32];
            std::copy(part.begin(), part.end(), raw);
            disk.AddRawEntry(0, raw);
        }
        uint8_t entry[32];
        MemoryDisk::ShortEntry(entry, name11, 0x20, 0, 0);
        disk.AddRawEntry(0, entry);
        Reader reader;
        ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
        const std::vector<Listed> listed = ListTree(*reader.Volume);
        // Parts that belong to nothing are not entries of their own: whatever the damage, exactly
        // one entry is listed.
        ASSERT_EQ(listed.size(), 1u) << c.Name;
        // The case names hold only ASCII, so each unit becomes one char, just as NameOf gives it.
        const std::string expected =
            c.Kept ? std::string(c.LongName.begin(), c.LongName.end()) : "SHORT~1.TXT";
        EXPECT_EQ(NameOf(listed[0].Entry), expected) << c.Name;
    }
}

// The memory disk hands over its bytes whatever the state. The lost sectors still hold sound
// entries, and the test fails if the walk uses them in spite of the state.
TEST(FatFolders, LostSectorsArePassedOverAndTheEntriesAroundThemListed) {
    for (const FatSectorState state :
         {FatSectorState::Missing, FatSectorState::NotRead, FatSectorState::Damaged}) {
        MemoryDisk disk(Floppy360());
        // A long name whose parts stand on both sides of the lost sector is no name.
        for (int i = 0; i < 15; ++i) {
            disk.AddFile(0, Numbered("ROOT", i, ".TXT"), "r");
        }
        // Fifteen entries stand before this one and a sector holds 16. The name's 22 units need
        // two parts, which take places 15 and 16, and the short entry takes 17. With the first
        // root sector lost, only the second part and the short entry remain, so the file appears
        // as SPLIT~1.TXT.
        disk.AddFile(0, "SPLIT~1.TXT", "split", u"split over two sectors");
        for (int i = 15; i < 40; ++i) {
            disk.AddFile(0, Numbered("ROOT", i, ".TXT"), "r");
        }
        const uint32_t folder = disk.AddFolder(0, "SUB");
        // The entries for the folder itself and its parent take places 0 and 1, so SUB0 to SUB13
        // fill the folder's first sector and SUB14 opens the second. With the first sector lost,
        // SUB14 to SUB19 are left.
        for (int i = 0; i < 20; ++i) {
            disk.AddFile(folder, Numbered("SUB", i, ".TXT"), "s");
        }
        disk.SetState(disk.FirstRootSector(), state);
        disk.SetState(disk.SectorOf(folder), state);
        Reader reader;
        ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
        EXPECT_EQ(FatLostSectors(reader.Volume->RootLoss), 1u);
        const std::vector<Listed> listed = ListTree(*reader.Volume);
        std::vector<std::string> expected;
        expected.push_back("/SPLIT~1.TXT");
        for (int i = 15; i < 40; ++i) {
            expected.push_back(Numbered("/ROOT", i, ".TXT"));
        }
        expected.push_back("/SUB");
        for (int i = 14; i < 20; ++i) {
            expected.push_back(Numbered("/SUB/SUB", i, ".TXT"));
        }
        ASSERT_EQ(PathsOf(listed), expected);
        // Six files follow the folder at the end of the list, so the folder is seventh from the
        // end.
        const Listed& sub = listed[expected.size() - 7];
        ASSERT_EQ(sub.Path, "/SUB");
        EXPECT_EQ(FatLostSectors(sub.Check.Lost), 1u);
        // Lost sectors count too: the folder is one cluster of two sectors.
        EXPECT_EQ(sub.Check.Sectors, 2u);
    }
}

// Each bad folder must still be listed itself, with the reason it was not entered or the fault of
// its chain, and the walk must come to an end.
TEST(FatTree, FoldersThatLoopOrHaveNoClustersAreNotListedAgain) {
    MemoryDisk disk;
    const uint32_t a = disk.AddFolder(0, "A");
    disk.AddFile(a, "IN_A.TXT", "a");
    uint8_t entry[32];
    MemoryDisk::ShortEntry(entry, "SELF       ", FatFolder, a, 0);
    disk.AddRawEntry(a, entry);
    // B leads to the same cluster as A. A stands first in the root, so A is entered and B is the
    // one reported as seen before.
    MemoryDisk::ShortEntry(entry, "B          ", FatFolder, a, 0);
    disk.AddRawEntry(0, entry);
    MemoryDisk::ShortEntry(entry, "NOWHERE    ", FatFolder, 0, 0);
    disk.AddRawEntry(0, entry);
    MemoryDisk::ShortEntry(entry, "FAR        ", FatFolder, 0xFF0, 0);
    disk.AddRawEntry(0, entry);
    const uint32_t ring = disk.AddFolder(0, "RING");
    disk.AddFile(ring, "ONCE.TXT", "once");
    // The cluster's link leads back to itself. Its content is listed once, and the check counts
    // one cluster before it reports the loop.
    disk.SetLink(ring, ring);
    const uint32_t broken = disk.AddFolder(0, "BROKEN");
    disk.AddFile(broken, "FIRST.TXT", "first");
    // A link of 0 marks a free cluster, so the chain breaks after its first cluster, whose entries
    // are listed all the same.
    disk.SetLink(broken, 0);

    Reader reader;
    ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
    const std::vector<Listed> listed = ListTree(*reader.Volume);
    EXPECT_EQ(PathsOf(listed), (std::vector<std::string>{
                                   "/A", "/A/IN_A.TXT", "/A/SELF", "/B", "/NOWHERE", "/FAR",
                                   "/RING", "/RING/ONCE.TXT", "/BROKEN", "/BROKEN/FIRST.TXT"}));
    const auto find = [&](const std::string& path) -> const Listed& {
        for (const Listed& each : listed) {
            if (each.Path == path) {
                return each;
            }
        }
        // Throwing makes a missing path fail the test by name, and leaves no case in which a
        // reference to nothing is returned.
        throw std::runtime_error(path + " not listed");
    };
    EXPECT_EQ(find("/A").NotListed, FatNotListed::Listed);
    EXPECT_EQ(find("/A/SELF").NotListed, FatNotListed::SeenBefore);
    EXPECT_EQ(find("/B").NotListed, FatNotListed::SeenBefore);
    EXPECT_EQ(find("/NOWHERE").NotListed, FatNotListed::NoClusters);
    EXPECT_EQ(find("/NOWHERE").Check.Fault, FatChainFault::NoClusters);
    // NotListed is the same for a folder without a first cluster and for one whose first cluster
    // is off the disk; only the fault of the chain check tells them apart.
    EXPECT_EQ(find("/FAR").NotListed, FatNotListed::NoClusters);
    EXPECT_EQ(find("/FAR").Check.Fault, FatChainFault::OutsideDisk);
    EXPECT_EQ(find("/RING").Check.Fault, FatChainFault::Loops);
    EXPECT_EQ(find("/RING").Check.Clusters, 1u);
    EXPECT_EQ(find("/BROKEN").Check.Fault, FatChainFault::FreeCluster);
}

TEST(FatTree, FoldersNestOnlyToTheDepthLimit) {
    MemoryDisk disk;
    uint32_t folder = 0;
    // Eight folders more than the limit are nested, so that the walk is ended by the limit and not
    // by the end of the tree.
    for (int depth = 0; depth < FatMostDepth + 8; ++depth) {
        folder = disk.AddFolder(folder, Numbered("D", depth));
    }
    Reader reader;
    ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
    const std::vector<Listed> listed = ListTree(*reader.Volume);
    // Depths 0 to FatMostDepth are listed. The folder at the limit itself appears, marked TooDeep,
    // but is not entered. Each folder holds just one other, so the index in the list equals the
    // depth.
    ASSERT_EQ(listed.size(), static_cast<size_t>(FatMostDepth + 1));
    for (size_t depth = 0; depth < listed.size(); ++depth) {
        EXPECT_EQ(listed[depth].Depth, static_cast<int>(depth));
    }
    EXPECT_EQ(listed.back().NotListed, FatNotListed::TooDeep);
    EXPECT_EQ(listed[listed.size() - 2].NotListed, FatNotListed::Listed);
}

// A date holds the years since 1980 in its upper seven bits, then four bits of month and five of
// day. A time holds five bits of hour, six of minute and five of seconds halved, so 29 gives 58
// seconds and 30 gives 60, which is no valid time. Invalid values are still decoded as they stand,
// with Valid false: month 13 stays 13.
TEST(FatDates, DecodedAndJudged) {
    struct Case {
        uint16_t Date, Time;
        FatDateTime Expected;
    };
    const Case cases[] = {
        {(44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, {2024, 2, 29, 23, 59, 58, true}},
        {(43 << 9) | (2 << 5) | 29, 0, {2023, 2, 29, 0, 0, 0, false}},
        {(0 << 9) | (1 << 5) | 1, 0, {1980, 1, 1, 0, 0, 0, true}},
        {(127 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29,
         {2107, 12, 31, 23, 59, 58, true}},
        {(10 << 9) | (13 << 5) | 1, 0, {1990, 13, 1, 0, 0, 0, false}},
        {(10 << 9) | (4 << 5) | 31, 0, {1990, 4, 31, 0, 0, 0, false}},
        {(10 << 9) | (4 << 5) | 1, (24 << 11), {1990, 4, 1, 24, 0, 0, false}},
        {(10 << 9) | (4 << 5) | 1, (30 << 5) | 30, {1990, 4, 1, 0, 30, 60, false}},
        {0, 0, {1980, 0, 0, 0, 0, 0, false}},
    };
    for (const Case& c : cases) {
        const FatDateTime when = FatDecodeDateTime(c.Date, c.Time);
        const FatDateTime& e = c.Expected;
        // Compared as one vector, so a failure prints all the fields together; Valid counts as 0
        // or 1.
        EXPECT_EQ(std::vector<int>({when.Year, when.Month, when.Day, when.Hour, when.Minute,
                                    when.Second, when.Valid}),
                  std::vector<int>({e.Year, e.Month, e.Day, e.Hour, e.Minute, e.Second, e.Valid}))
            << c.Date << " " << c.Time;
    }
}

} // namespace
} // namespace fattest
