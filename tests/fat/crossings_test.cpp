// Chains that cross: each cluster belongs to the first entry whose chain reaches it. A file that
// reaches another's clusters is cross-linked and still reads whole, within a bound on what all
// such files share together; a folder lists only clusters of its own, so folders whose chains are
// tails of one chain list each cluster once, and the walk grows with the disk, not with what its
// folders claim.
#include "fat/memory_disk.h"

#include <gtest/gtest.h>

#include <functional>

namespace fattest {
namespace {

const Listed& Find(const std::vector<Listed>& listed, const std::string& path) {
    for (const Listed& entry : listed) {
        if (entry.Path == path) {
            return entry;
        }
    }
    throw std::runtime_error(path + " not listed");
}

// The entry a check names by its number in the walk.
std::string PathOfNumber(const std::vector<Listed>& listed, uint32_t number) {
    return number >= 1 && number <= listed.size() ? listed[number - 1].Path : "(none)";
}

// Bytes unique to the cluster, so that a file read back shows whose clusters it went through.
std::string ClusterText(uint32_t cluster, size_t bytes = 512) {
    std::string text;
    while (text.size() < bytes) {
        text += Numbered("cluster ", static_cast<int>(cluster), ";");
    }
    return text.substr(0, bytes);
}

TEST(FatCrossings, AFileThatReachesAnothersClustersIsCrossLinkedAndReadsWhole) {
    struct Case {
        const char* Name;
        // Damages the disk; A.BIN is clusters a..a+4, B.BIN b..b+3 as made.
        std::function<void(MemoryDisk&, uint32_t a, uint32_t b)> Damage;
        std::vector<int> BClusters; // B's clusters as read: from a (>= 0) or b (< 0, ~offset)
        FatChainFault BFault;
        uint32_t SharedFrom; // offset from a; ~0u: none
    };
    const Case cases[] = {
        {"B's second cluster links into A's third",
         [](MemoryDisk& d, uint32_t a, uint32_t b) { d.SetLink(b + 1, a + 2); },
         {~0, ~1, 2, 3},
         FatChainFault::Longer,
         2},
        {"B's first cluster is A's first",
         [](MemoryDisk& d, uint32_t a, uint32_t) {
             uint8_t entry[32];
             MemoryDisk::ShortEntry(entry, "B2      BIN", 0x20, a, 4 * 512);
             d.AddRawEntry(0, entry);
         },
         {0, 1, 2, 3},
         FatChainFault::Longer,
         0},
        {"B leads into a loop of A's clusters",
         [](MemoryDisk& d, uint32_t a, uint32_t b) {
             d.SetLink(b, a + 3);
             d.SetLink(a + 4, a + 3);
         },
         {~0, 3, 4},
         FatChainFault::Loops,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        MemoryDisk disk;
        std::string aBytes;
        for (uint32_t k = 0; k < 5; ++k) {
            aBytes += ClusterText(disk.NextCluster() + k);
        }
        const uint32_t a = disk.AddFile(0, "A.BIN", aBytes);
        std::string bBytes;
        for (uint32_t k = 0; k < 4; ++k) {
            bBytes += ClusterText(disk.NextCluster() + k);
        }
        const uint32_t b = disk.AddFile(0, "B.BIN", bBytes);
        c.Damage(disk, a, b);
        Reader reader;
        ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
        const std::vector<Listed> listed = ListTree(*reader.Volume);
        const Listed& first = listed[0];
        const Listed& second = listed.back();
        EXPECT_EQ(first.Check.SharedFrom, 0u) << "the first to reach a cluster owns it";
        EXPECT_EQ(ReadWhole(*reader.Volume, first), aBytes);
        if (c.SharedFrom == ~0u) {
            EXPECT_EQ(second.Check.SharedFrom, 0u);
            continue;
        }
        EXPECT_EQ(second.Check.SharedFrom, a + c.SharedFrom);
        EXPECT_EQ(PathOfNumber(listed, second.Check.SharedWith), "/A.BIN");
        EXPECT_EQ(second.Check.Fault, c.BFault);
        std::string expected;
        for (const int cluster : c.BClusters) {
            expected += ClusterText(cluster >= 0 ? a + static_cast<uint32_t>(cluster)
                                                 : b + static_cast<uint32_t>(~cluster));
        }
        const uint32_t shared = static_cast<uint32_t>(
            std::count_if(c.BClusters.begin(), c.BClusters.end(), [](int k) { return k >= 0; }));
        EXPECT_EQ(second.Check.SharedSectors, shared);
        expected.resize(second.Entry.Size, '\0');
        EXPECT_EQ(ReadWhole(*reader.Volume, second), expected);
    }
}

// Files that all claim one chain: followed through the clusters others claimed for at most
// FatSharedBound times the disk's sectors together; past that, a file's chain is not followed
// (neither lost nor known) until it is asked for alone.
TEST(FatCrossings, WhatCrossLinkedFilesShareIsFollowedWithinABoundOfTheDisksSize) {
    const Geometry shape = Floppy360(); // 720 sectors, two a cluster
    MemoryDisk disk(shape);
    const uint32_t clusters = 300;
    std::string bytes;
    for (uint32_t k = 0; k < clusters; ++k) {
        bytes += ClusterText(disk.NextCluster() + k, 1024);
    }
    const uint32_t first = disk.AddFile(0, "F0.BIN", bytes);
    uint8_t entry[32];
    for (int file = 1; file < 8; ++file) {
        MemoryDisk::ShortEntry(entry, MemoryDisk::ShortName(Numbered("F", file, ".BIN")), 0x20,
                               first, static_cast<uint32_t>(bytes.size()));
        disk.AddRawEntry(0, entry);
    }
    Reader reader;
    ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
    const std::vector<Listed> listed = ListTree(*reader.Volume);
    ASSERT_EQ(listed.size(), 8u);
    // Each shares 600 sectors; 4 x 720 = 2880 of them are followed: four files whole.
    const uint32_t bound = FatSharedBound * shape.TotalSectors;
    uint32_t followed = 0;
    for (size_t k = 1; k < listed.size(); ++k) {
        const FatChainCheck& check = listed[k].Check;
        SCOPED_TRACE(listed[k].Path);
        EXPECT_EQ(check.SharedFrom, first);
        EXPECT_EQ(check.SharedWith, 1u);
        EXPECT_EQ(FatLostSectors(check.Lost), 0u) << "what is not followed is not lost";
        if (followed + 600 <= bound) {
            EXPECT_EQ(check.Fault, FatChainFault::None);
            EXPECT_EQ(check.SharedSectors, 600u);
            EXPECT_EQ(ReadWhole(*reader.Volume, listed[k]), bytes);
        } else {
            EXPECT_EQ(check.Fault, FatChainFault::PastBound);
            EXPECT_EQ(check.SharedSectors + check.NotFollowed, 600u);
        }
        followed += check.SharedSectors;
    }
    EXPECT_LE(followed, bound);
    EXPECT_EQ(listed.back().Check.Fault, FatChainFault::PastBound);
    // Asked for alone, the last one is followed whole.
    FatChainCheck alone;
    ASSERT_TRUE(FatCheckChain(*reader.Volume, first, false, listed.back().Entry.Size, 0, alone));
    EXPECT_EQ(alone.Fault, FatChainFault::None);
    Listed whole = listed.back();
    whole.Check = alone;
    EXPECT_EQ(ReadWhole(*reader.Volume, whole), bytes);
}

TEST(FatCrossings, AFolderListsOnlyClustersNoEntryReachedBefore) {
    MemoryDisk disk;
    const uint32_t file = disk.AddFile(0, "DATA.BIN", std::string(3 * 512, 'd'));
    const uint32_t docs = disk.AddFolder(0, "DOCS");
    const uint32_t docsSecond = disk.NextCluster(); // the folder's second cluster of entries
    disk.SkipClusters(1);
    disk.SetLink(docs, docsSecond);
    disk.SetLink(docsSecond, disk.EndOfChain());
    for (int i = 0; i < 20; ++i) {
        disk.AddFile(docs, Numbered("DOC", i, ".TXT"), "doc");
    }
    const uint32_t other = disk.AddFolder(0, "OTHER");
    disk.AddFile(other, "MINE.TXT", "mine");
    // OTHER's chain runs on into the second cluster of DOCS; a folder starts in DATA.BIN's data.
    disk.SetLink(other, docsSecond);
    uint8_t entry[32];
    MemoryDisk::ShortEntry(entry, "INDATA     ", FatFolder, file + 1, 0);
    disk.AddRawEntry(0, entry);
    Reader reader;
    ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
    const std::vector<Listed> listed = ListTree(*reader.Volume);

    size_t docEntries = 0;
    for (const Listed& each : listed) {
        docEntries += each.Path.rfind("/DOCS/DOC", 0) == 0 ? 1 : 0;
        EXPECT_NE(each.Path.rfind("/OTHER/DOC", 0), 0u) << "listed twice: " << each.Path;
    }
    EXPECT_EQ(docEntries, 20u);
    const Listed& otherFolder = Find(listed, "/OTHER");
    EXPECT_EQ(otherFolder.NotListed, FatNotListed::Listed);
    EXPECT_EQ(otherFolder.Check.Fault, FatChainFault::IntoAnother);
    EXPECT_EQ(otherFolder.Check.Clusters, 1u);
    EXPECT_EQ(PathOfNumber(listed, otherFolder.Check.SharedWith), "/DOCS");
    EXPECT_NO_THROW(Find(listed, "/OTHER/MINE.TXT"));
    const Listed& inData = Find(listed, "/INDATA");
    EXPECT_EQ(inData.NotListed, FatNotListed::SeenBefore);
    EXPECT_EQ(PathOfNumber(listed, inData.Check.SharedWith), "/DATA.BIN");
}

// The whole data area one chain, and folder entries all over it whose first clusters are tails
// of it: each cluster's entries are listed once, under the first folder that reached it.
TEST(FatCrossings, FoldersOnTailsOfOneChainListEachClusterOnce) {
    MemoryDisk disk;
    const uint32_t clusters = 600;
    const uint32_t top = disk.NextCluster();
    disk.SkipClusters(clusters);
    for (uint32_t k = 0; k < clusters; ++k) {
        disk.SetLink(top + k, k + 1 < clusters ? top + k + 1 : disk.EndOfChain());
    }
    uint8_t entry[32];
    MemoryDisk::ShortEntry(entry, "TOP        ", FatFolder, top, 0);
    disk.AddRawEntry(0, entry);
    for (uint32_t k = 0; k < clusters; ++k) {
        for (uint32_t slot = 0; slot < 16; ++slot) {
            std::string name = Numbered("D", static_cast<int>(k * 16 + slot));
            name.resize(11, ' ');
            MemoryDisk::ShortEntry(entry, name, FatFolder, top + (k * 16 + slot) % clusters, 0);
            memcpy(disk.Sector(disk.SectorOf(top + k)).data() + slot * 32, entry, 32);
        }
    }
    Reader reader;
    ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
    const std::vector<Listed> listed = ListTree(*reader.Volume);
    ASSERT_EQ(listed.size(), 1 + 16 * clusters);
    EXPECT_EQ(listed[0].Path, "/TOP");
    EXPECT_EQ(listed[0].Check.Clusters, clusters);
    for (size_t k = 1; k < listed.size(); ++k) {
        EXPECT_EQ(listed[k].Depth, 1) << listed[k].Path;
        EXPECT_EQ(listed[k].NotListed, FatNotListed::SeenBefore) << listed[k].Path;
        EXPECT_EQ(listed[k].Check.SharedWith, 1u) << listed[k].Path;
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace fattest
