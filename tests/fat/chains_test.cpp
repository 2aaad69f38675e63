// Chains of clusters: each way one can break, on FAT12 and FAT16; the sectors of a file by their
// states; and a file's data read back with zeros where it is lost.
#include "fat/memory_disk.h"

#include <gtest/gtest.h>

#include <functional>

namespace fattest {
namespace {

// Builds file data from letters alone, so a sector read back as zeros can't pass for real content.
std::string Pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        // Adding the sector number shifts each sector against the one before: sector 0 starts with
        // 'a', sector 1 with 't' (513 % 26 = 19), sector 2 with 'm'. Twenty-six sectors in a row
        // differ, so data read from the wrong sector of these short files shows up.
        bytes[i] = static_cast<char>('a' + (i / 512 + i) % 26);
    }
    return bytes;
}

// One row of damage and what the chain check must report. The counts are in clusters, so the same
// row serves geometries with different cluster sizes; the test multiplies by the sectors per
// cluster.
struct Break {
    const char* Name;
    // The file's clusters are first..first+4; the damage is done to the third's link, or the
    // entry (placed anew) as the case says.
    std::function<void(MemoryDisk&, uint32_t first)> Damage;
    FatChainFault Fault;
    uint32_t Clusters;     // followed
    uint32_t Unreachable;  // clusters' worth
    uint32_t FaultCluster; // from the first; ~0u: the damage's own number
};

class FatChains : public ::testing::TestWithParam<Geometry> {};

TEST_P(FatChains, EveryWayAChainBreaksIsNamedAndLosesWhatFollows) {
    const Geometry shape = GetParam();
    // The value is a function of the disk because the bad mark, the end mark and a number past the
    // disk depend on the FAT's width. Both captures are copies, since the returned function
    // outlives this call's parameters.
    const auto setLink = [](uint32_t offset, std::function<uint32_t(const MemoryDisk&)> value) {
        return [offset, value](MemoryDisk& disk, uint32_t first) {
            disk.SetLink(first + offset, value(disk));
        };
    };
    // The file lies in clusters 3 to 7. A link from cluster 5 back to 3, 4 or 5 gives one result:
    // three clusters followed, two unreachable, the fault at cluster 5. The last row damages the
    // link of cluster 7, when all the data has been reached, so it has a fault but no loss.
    const Break breaks[] = {
        {"whole", [](MemoryDisk&, uint32_t) {}, FatChainFault::None, 5, 0, 0},
        {"a loop back", setLink(2, [](const MemoryDisk&) { return 3u; }), FatChainFault::Loops, 3,
         2, 2},
        {"a loop to its second cluster", setLink(2, [](const MemoryDisk&) { return 4u; }),
         FatChainFault::Loops, 3, 2, 2},
        {"a loop onto itself", setLink(2, [](const MemoryDisk&) { return 5u; }),
         FatChainFault::Loops, 3, 2, 2},
        {"past the disk",
         setLink(2, [](const MemoryDisk& d) { return d.IsFat16() ? 60000u : 0xFF0u; }),
         FatChainFault::OutsideDisk, 3, 2, 2},
        {"to reserved cluster 1", setLink(2, [](const MemoryDisk&) { return 1u; }),
         FatChainFault::OutsideDisk, 3, 2, 2},
        {"to a free cluster", setLink(2, [](const MemoryDisk&) { return 0u; }),
         FatChainFault::FreeCluster, 3, 2, 2},
        {"to a bad cluster", setLink(2, [](const MemoryDisk& d) { return d.BadMark(); }),
         FatChainFault::BadCluster, 3, 2, 2},
        {"ends early", setLink(2, [](const MemoryDisk& d) { return d.EndOfChain(); }),
         FatChainFault::EndsEarly, 3, 2, 2},
        {"goes on past its size", setLink(4, [](const MemoryDisk&) { return 40u; }),
         FatChainFault::Longer, 5, 0, 4},
    };
    for (const Break& chainBreak : breaks) {
        // A fresh disk for each row keeps one row's damage out of the next.
        MemoryDisk disk(shape);
        const uint32_t clusterBytes = shape.SectorsPerCluster * 512;
        disk.AddFile(0, "BEFORE.TXT", "before");
        // The 100 bytes left off are less than a sector, so the file still uses every sector of
        // its five clusters while its size is no multiple of 512.
        const std::string content = Pattern(5 * clusterBytes - 100);
        const uint32_t first = disk.AddFile(0, "CHAIN.BIN", content);
        // The loop rows name clusters 3, 4 and 5 outright, so they mean what they say only while
        // the file starts here.
        ASSERT_EQ(first, 3u);
        chainBreak.Damage(disk, first);
        Reader reader;
        ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
        const std::vector<Listed> listed = ListTree(*reader.Volume);
        ASSERT_EQ(listed.size(), 2u) << chainBreak.Name;
        const FatChainCheck& check = listed[1].Check;
        EXPECT_EQ(check.Fault, chainBreak.Fault) << chainBreak.Name;
        EXPECT_EQ(check.Clusters, chainBreak.Clusters) << chainBreak.Name;
        const uint32_t sectors = 5 * shape.SectorsPerCluster;
        EXPECT_EQ(check.Sectors, sectors) << chainBreak.Name;
        EXPECT_EQ(check.Lost.Unreachable, chainBreak.Unreachable * shape.SectorsPerCluster)
            << chainBreak.Name;
        // The fault is placed at the cluster whose link is wrong, not at the one it points to. A
        // whole chain has no such cluster to compare.
        if (chainBreak.Fault != FatChainFault::None) {
            EXPECT_EQ(check.FaultCluster, first + chainBreak.FaultCluster) << chainBreak.Name;
        }
        uint32_t lost = 0;
        const std::string read = ReadWhole(*reader.Volume, listed[1], &lost);
        // A chain without loss is measured by the file's size: five full clusters would be 100
        // bytes more than the content, and the subtraction below would wrap. With one-sector
        // clusters a break after three keeps 1536 of 2460 bytes, and 924 zeros follow.
        const size_t kept = chainBreak.Unreachable == 0
                                ? content.size()
                                : size_t{chainBreak.Clusters} * clusterBytes;
        EXPECT_EQ(read, content.substr(0, kept) + std::string(content.size() - kept, '\0'))
            << chainBreak.Name;
        EXPECT_EQ(lost, check.Lost.Unreachable) << chainBreak.Name;
        // Damage to one chain must leave the file beside it readable.
        EXPECT_EQ(ReadWhole(*reader.Volume, listed[0]), "before") << chainBreak.Name;
    }
}

TEST_P(FatChains, AnEntryWhoseFirstClusterIsNoneOrPastTheDisk) {
    const Geometry shape = GetParam();
    struct Start {
        uint32_t Cluster;
        uint32_t Size;
        FatChainFault Fault;
        uint32_t Unreachable;
    };
    // Losses here are in sectors and come from the size alone, rounded up: 1000 and 513 bytes make
    // 2, and 10 bytes make 1 even where a cluster has two sectors. An empty file with no cluster
    // is sound.
    for (const Start& start :
         {Start{0, 0, FatChainFault::None, 0}, Start{0, 1000, FatChainFault::NoClusters, 2},
          Start{65000, 513, FatChainFault::OutsideDisk, 2},
          Start{1, 10, FatChainFault::OutsideDisk, 1}}) {
        MemoryDisk disk(shape);
        uint8_t entry[32];
        // The entry is written raw, so its first cluster and size need not match any chain in the
        // FAT.
        MemoryDisk::ShortEntry(entry, "ODD     BIN", 0x20, start.Cluster, start.Size);
        disk.AddRawEntry(0, entry);
        Reader reader;
        ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
        const std::vector<Listed> listed = ListTree(*reader.Volume);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].Check.Fault, start.Fault) << start.Cluster;
        EXPECT_EQ(listed[0].Check.Lost.Unreachable, start.Unreachable) << start.Cluster;
        // A file with no reachable data still reads to its full size.
        EXPECT_EQ(ReadWhole(*reader.Volume, listed[0]), std::string(start.Size, '\0'));
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, FatChains,
                         ::testing::Values(Floppy144(), Floppy360(), HardDisk16()),
                         [](const ::testing::TestParamInfo<Geometry>& param) {
                             // The names must differ within the suite. A further geometry needs a
                             // case of its own, or it falls to the default and repeats that name.
                             switch (param.param.TotalSectors) {
                             case 2880:
                                 return std::string("Fat12OneSectorClusters");
                             case 720:
                                 return std::string("Fat12TwoSectorClusters");
                             default:
                                 return std::string("Fat16");
                             }
                         });

TEST(FatFileSectors, EachLostSectorIsCountedByItsStateAndReadAsZeros) {
    // Two sectors a cluster; the file's last cluster is half used, and the unused half is lost
    // too, which is none of the file's business.
    MemoryDisk disk(Floppy360());
    // 3484 bytes take 7 sectors, hence 4 clusters of two; sector 7 of those 8 lies past the file's
    // end.
    const std::string content = Pattern(7 * 512 - 100);
    const uint32_t first = disk.AddFile(0, "STATES.BIN", content);
    // The offsets below count from the file's first sector, which works because its clusters lie
    // one after another.
    const uint32_t sector = disk.SectorOf(first);
    disk.SetState(sector + 1, FatSectorState::Missing);
    disk.SetState(sector + 2, FatSectorState::NotRead);
    disk.SetState(sector + 5, FatSectorState::Damaged);
    disk.SetState(sector + 7, FatSectorState::NotRead);
    Reader reader;
    ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
    const std::vector<Listed> listed = ListTree(*reader.Volume);
    ASSERT_EQ(listed.size(), 1u);
    const FatLoss& lost = listed[0].Check.Lost;
    EXPECT_EQ(listed[0].Check.Sectors, 7u);
    EXPECT_EQ(lost.Missing, 1u);
    EXPECT_EQ(lost.NotRead, 1u);
    EXPECT_EQ(lost.Damaged, 1u);
    EXPECT_EQ(lost.Unreachable, 0u);
    std::string expected = content;
    // Sector 7 is left out here and in the counts above, so NotRead stays 1 though two sectors
    // were given that state.
    for (const size_t zeroed : {1, 2, 5}) {
        expected.replace(zeroed * 512, 512, std::string(512, '\0'));
    }
    uint32_t read = 0;
    EXPECT_EQ(ReadWhole(*reader.Volume, listed[0], &read), expected);
    EXPECT_EQ(read, 3u);
    // A sector lost is asked for once, by the check of the chain: on a failing drive each
    // asking may take seconds, and its bytes are never used.
    for (const uint32_t lostSector : {sector + 1, sector + 2, sector + 5}) {
        EXPECT_EQ(disk.Reads().at(lostSector), 1u) << lostSector;
    }
    // The check in ListTree reads it once and ReadWhole once more; another call of either before
    // this line would raise the count.
    EXPECT_EQ(disk.Reads().at(sector), 2u) << "a good sector is read for its data again";
}

} // namespace
} // namespace fattest
