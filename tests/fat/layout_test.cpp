// The layout the reader takes from a boot sector, what it refuses, what it falls back on when the
// boot sector is lost, and how it reads FAT copies of which some sectors are lost.
#include "fat/memory_disk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace fattest {
namespace {

// One row of the layout test: a shape to build and what the reader must make of it.
struct Format {
    const char* Name;
    Geometry Shape;
    FatType Type;
    // The sectors behind the reserved ones, the FAT copies and the root directory, divided by the
    // cluster size. For 1.44M that is 2880 - 1 - 18 - 14 = 2847; for the FAT16 disk it is 32671 /
    // 4, where the remainder of three sectors makes no cluster.
    uint32_t Clusters;
    const char* FloppyFormat; // nullptr: none
};

// Fields not passed keep the defaults of Geometry: one reserved sector, two FAT copies and 18
// sectors a track.
Geometry With(uint32_t total, uint32_t perCluster, uint32_t root, uint32_t perFat, uint8_t media) {
    Geometry geometry;
    geometry.TotalSectors = total;
    geometry.SectorsPerCluster = perCluster;
    geometry.RootEntries = root;
    geometry.SectorsPerFat = perFat;
    geometry.Media = media;
    return geometry;
}

TEST(FatLayout, EveryFloppyFormatAndAFat16Disk) {
    // A floppy's size and parameters but not its format's layout: no floppy format's.
    Geometry twoReserved = Floppy144();
    // Everything behind the reserved sectors moves up by one, which leaves 2846 clusters instead
    // of 2847.
    twoReserved.ReservedSectors = 2;
    Geometry oneCopy = Floppy144();
    // The nine sectors of the second copy go to the data area: 2847 + 9 = 2856 clusters.
    oneCopy.FatCount = 1;
    const Format formats[] = {
        {"360K", Floppy360(), FatType::Fat12, 354, "360K"},
        {"720K", With(1440, 2, 112, 3, 0xF9), FatType::Fat12, 713, "720K"},
        {"1.2M", With(2400, 1, 224, 7, 0xF9), FatType::Fat12, 2371, "1.2M"},
        {"1.44M", Floppy144(), FatType::Fat12, 2847, "1.44M"},
        {"2.88M", With(5760, 2, 240, 9, 0xF0), FatType::Fat12, 2863, "2.88M"},
        {"FAT16", HardDisk16(), FatType::Fat16, 8167, nullptr},
        {"1.44M's size, two reserved sectors", twoReserved, FatType::Fat12, 2846, nullptr},
        {"1.44M's size, one FAT copy", oneCopy, FatType::Fat12, 2856, nullptr},
    };
    for (const Format& format : formats) {
        MemoryDisk disk(format.Shape);
        disk.AddFile(0, "A.TXT", "a file");
        Reader reader;
        // An ASSERT leaves the whole test, so formats after a failing one are not tried; the
        // EXPECTs below let the loop go on.
        ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << format.Name << ": " << reader.Reason;
        const FatVolume& volume = *reader.Volume;
        EXPECT_EQ(volume.Layout.Type, format.Type) << format.Name;
        EXPECT_EQ(volume.Layout.ClusterCount, format.Clusters) << format.Name;
        EXPECT_EQ(volume.LayoutFrom, FatLayoutSource::BootSector) << format.Name;
        if (format.FloppyFormat != nullptr) {
            ASSERT_NE(volume.FloppyFormat, nullptr) << format.Name;
            EXPECT_STREQ(volume.FloppyFormat, format.FloppyFormat);
        } else {
            EXPECT_EQ(volume.FloppyFormat, nullptr) << format.Name;
        }
        EXPECT_TRUE(volume.HasSerial);
        // MemoryDisk stores the serial as two little-endian halves, 0x5631 at offset 39 and 0x5149
        // at offset 41, which read together as this value.
        EXPECT_EQ(volume.Serial, 0x51495631u);
        // The length is given because the label is compared as exactly the 11 bytes that
        // MemoryDisk stores.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(volume.BootLabel), 11), "MEMORY DISK");
        EXPECT_EQ(FatLostSectors(volume.CopyLoss[0]) + FatLostSectors(volume.RootLoss), 0u);
        const std::vector<Listed> listed = ListTree(*reader.Volume);
        ASSERT_EQ(listed.size(), 1u) << format.Name;
        EXPECT_EQ(ReadWhole(*reader.Volume, listed[0]), "a file") << format.Name;
    }
}

struct Refusal {
    const char* Name;
    std::function<void(MemoryDisk&)> Damage;
    // A piece of the expected message, looked for anywhere in the reader's reason, so it need not
    // be the whole text.
    const char* Reason;
};

// Stores the low 16 bits, low byte first. Higher bits are dropped, so a 32-bit field takes two
// calls.
void Put16(std::vector<uint8_t>& sector, size_t at, uint32_t value) {
    sector[at] = static_cast<uint8_t>(value);
    sector[at + 1] = static_cast<uint8_t>(value >> 8);
}

TEST(FatLayout, WhatIsNoFat12OrFat16IsRefusedWithItsReason) {
    // On a disk of no floppy size, so that no floppy layout stands in for a boot sector.
    Geometry odd = Floppy144();
    // Still FAT12 before any damage: 3000 - 33 = 2967 clusters. Each row below therefore fails for
    // its own damage alone.
    odd.TotalSectors = 3000;
    // Two rows rest on the layout's numbers. With one sector a FAT, a copy holds 341 twelve-bit
    // entries for 2983 clusters. With 30 sectors in all, the disk ends before sector 33, where its
    // data would begin (1 + 18 + 14).
    const Refusal refusals[] = {
        {"1024-byte sectors", [](MemoryDisk& d) { Put16(d.Sector(0), 11, 1024); },
         "the boot sector gives 1024 bytes a sector, not 512"},
        {"3 sectors a cluster", [](MemoryDisk& d) { d.Sector(0)[13] = 3; },
         "gives 3 sectors a cluster"},
        {"no reserved sector", [](MemoryDisk& d) { Put16(d.Sector(0), 14, 0); },
         "no reserved sector"},
        {"no FAT", [](MemoryDisk& d) { d.Sector(0)[16] = 0; }, "gives 0 FATs"},
        {"FAT32's zero root entries and FAT size",
         [](MemoryDisk& d) {
             // Offset 17 holds the root entry count and offset 22 the sectors per FAT; FAT32
             // leaves both at zero.
             Put16(d.Sector(0), 17, 0);
             Put16(d.Sector(0), 22, 0);
         },
         "FAT32"},
        {"FAT32's cluster count",
         [](MemoryDisk& d) {
             // A zero in the 16-bit count at offset 19 hands over to the 32-bit count at offset
             // 32. Its 70000 sectors, stored as 0x1170 and 1, give 69967 clusters of one sector,
             // more than FAT16 can number.
             Put16(d.Sector(0), 19, 0);
             Put16(d.Sector(0), 32, 70000 & 0xFFFF);
             Put16(d.Sector(0), 34, 70000 >> 16);
         },
         "FAT32 file system"},
        {"FATs too small", [](MemoryDisk& d) { Put16(d.Sector(0), 22, 1); }, "too small"},
        {"no room for data", [](MemoryDisk& d) { Put16(d.Sector(0), 19, 30); }, "no room for data"},
        {"no sector count", [](MemoryDisk& d) { Put16(d.Sector(0), 19, 0); }, "no sector count"},
        {"zeros", [](MemoryDisk& d) { d.Sector(0).assign(512, 0); }, "0 bytes a sector"},
        {"an ext2 superblock",
         [](MemoryDisk& d) {
             // An ext2 superblock starts at byte 1024, which is sector 2, and has its magic number
             // at offset 56. The sectors ahead of it are cleared so that no boot parameters or FAT
             // start remain.
             d.Sector(0).assign(512, 0);
             d.Sector(1).assign(512, 0);
             Put16(d.Sector(2), 56, 0xEF53);
         },
         "an ext2/ext3/ext4 file system, not FAT"},
        {"boot sector not read", [](MemoryDisk& d) { d.SetState(0, FatSectorState::NotRead); },
         "the boot sector is not read"},
        {"boot sector missing", [](MemoryDisk& d) { d.SetState(0, FatSectorState::Missing); },
         "the boot sector is missing"},
    };
    for (const Refusal& refusal : refusals) {
        // A new disk for each row, as the damage changes its sectors for good.
        MemoryDisk disk(odd);
        refusal.Damage(disk);
        Reader reader;
        EXPECT_EQ(reader.Open(disk), FatOpening::NotFat) << refusal.Name;
        EXPECT_NE(std::string(reader.Reason).find(refusal.Reason), std::string::npos)
            << refusal.Name << ": " << reader.Reason;
        // Even a boot sector that claims more sectors than the disk has, as the 70000 above, must
        // not lead the reader past the source's end.
        EXPECT_EQ(disk.AsksPast(), 0u) << refusal.Name;
    }
}

TEST(FatLayout, AFailedReadEndsTheOpening) {
    // The source fails after 0 to 29 good reads. This holds only while opening takes at least 30
    // reads; the boot sector, both FAT copies and the root directory of the default disk make 33
    // sectors.
    for (uint32_t reads = 0; reads < 30; ++reads) {
        MemoryDisk disk;
        disk.FailAfter(reads);
        Reader reader;
        EXPECT_EQ(reader.Open(disk), FatOpening::ReadFailed) << reads;
    }
}

struct LostBoot {
    const char* Name;
    Geometry Shape;
    std::function<void(MemoryDisk&)> Damage;
    FatOpening Opening;
    // Compared only when the volume opens, so the value in the NotFat row is not looked at.
    FatLayoutSource From;
};

TEST(FatLayout, ALostOrUnusableBootSectorLeavesTheFloppyFormatsLayout) {
    const Geometry f144 = Floppy144();
    const Geometry f360 = Floppy360();
    // Overwrites the parameters at offsets 11 to 35 and leaves the rest, including the signature
    // at 510. The sector size, for one, becomes 0xBC97: 11 * 37 and 12 * 37, each cut to a byte.
    const auto garbage = [](MemoryDisk& d) {
        for (size_t i = 11; i < 36; ++i) {
            d.Sector(0)[i] = static_cast<uint8_t>(i * 37);
        }
    };
    const LostBoot cases[] = {
        {"not read", f144, [](MemoryDisk& d) { d.SetState(0, FatSectorState::NotRead); },
         FatOpening::Opened, FatLayoutSource::FloppyFormat},
        {"missing, 360K", f360, [](MemoryDisk& d) { d.SetState(0, FatSectorState::Missing); },
         FatOpening::Opened, FatLayoutSource::FloppyFormat},
        {"good but without parameters, as on DOS 1", f360, garbage, FatOpening::Opened,
         FatLayoutSource::FloppyFormat},
        {"damaged, parameters still sound", f144,
         [](MemoryDisk& d) { d.SetState(0, FatSectorState::Damaged); }, FatOpening::Opened,
         FatLayoutSource::DamagedBootSector},
        {"damaged and garbage", f144,
         [&](MemoryDisk& d) {
             garbage(d);
             d.SetState(0, FatSectorState::Damaged);
         },
         FatOpening::Opened, FatLayoutSource::FloppyFormat},
        {"not read, the first FAT copy too: the second shows the media byte", f144,
         [](MemoryDisk& d) {
             // Sector 1 starts the first FAT copy. The second starts at sector 10 and is left
             // good, so its first byte can still tell the format.
             d.SetState(0, FatSectorState::NotRead);
             d.SetState(1, FatSectorState::NotRead);
         },
         FatOpening::Opened, FatLayoutSource::FloppyFormat},
        {"not read, and no FAT copy starts with the media byte", f144,
         [](MemoryDisk& d) {
             d.SetState(0, FatSectorState::NotRead);
             // The first copy now starts with a byte that is not 1.44M's 0xF0. Sector 10 still
             // holds the right byte but is marked damaged, and the row expects that not to be
             // enough.
             d.Sector(1)[0] = 0xF9;
             d.SetState(10, FatSectorState::Damaged);
         },
         FatOpening::NotFat, FatLayoutSource::BootSector},
    };
    for (const LostBoot& lost : cases) {
        MemoryDisk disk(lost.Shape);
        const uint32_t folder = disk.AddFolder(0, "SUB");
        // 3000 bytes end inside a sector on both shapes: six clusters of 512 bytes or three of
        // 1024.
        disk.AddFile(folder, "KEPT.TXT", std::string(3000, 'k'));
        lost.Damage(disk);
        Reader reader;
        ASSERT_EQ(reader.Open(disk), lost.Opening) << lost.Name << ": " << reader.Reason;
        if (lost.Opening != FatOpening::Opened) {
            continue;
        }
        EXPECT_EQ(reader.Volume->LayoutFrom, lost.From) << lost.Name;
        const std::vector<Listed> listed = ListTree(*reader.Volume);
        // The folder and its file; the "." and ".." entries that AddFolder writes are not listed.
        ASSERT_EQ(listed.size(), 2u) << lost.Name;
        EXPECT_EQ(listed[1].Path, "/SUB/KEPT.TXT");
        EXPECT_EQ(ReadWhole(*reader.Volume, listed[1]), std::string(3000, 'k')) << lost.Name;
    }
}

TEST(FatLayout, ADiskCutShortReadsAsMissingPastItsEnd) {
    MemoryDisk disk;
    disk.SkipClusters(1000);
    disk.AddFile(0, "EARLY.BIN", std::string(1024, 'e'));
    disk.SkipClusters(1000);
    disk.AddFile(0, "LATE.BIN", std::string(2048, 'l'));
    // EARLY.BIN has clusters 1002 and 1003, sectors 1033 and 1034. LATE.BIN starts at cluster
    // 2004, which is sector 33 + 2002 = 2035, so all four of its sectors lie past the cut.
    disk.CutTo(2000);
    Reader reader;
    ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
    const std::vector<Listed> listed = ListTree(*reader.Volume);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(FatLostSectors(listed[0].Check.Lost), 0u);
    EXPECT_EQ(listed[1].Check.Lost.Missing, 4u);
    uint32_t lost = 0;
    // Lost sectors come back as zeros, so the content keeps its full length.
    EXPECT_EQ(ReadWhole(*reader.Volume, listed[1], &lost), std::string(2048, '\0'));
    EXPECT_EQ(lost, 4u);
    EXPECT_EQ(disk.AsksPast(), 0u);
}

TEST(FatTables, ASectorLostInOneCopyIsTakenFromAnother) {
    for (const FatSectorState state :
         {FatSectorState::Missing, FatSectorState::NotRead, FatSectorState::Damaged}) {
        MemoryDisk disk;
        disk.AddFile(0, "LONG.BIN", std::string(400 * 512, 'x'));
        // The first copy's second sector holds garbage; only the second copy says where the
        // file goes on.
        disk.Sector(2).assign(512, 0x00);
        // MemoryDisk hands out a sector's bytes whatever its state, so in all three states the
        // garbage reaches the reader and only the state tells it not to use them.
        disk.SetState(2, state);
        Reader reader;
        ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
        const FatVolume& volume = *reader.Volume;
        EXPECT_EQ(FatLostSectors(volume.CopyLoss[0]), 1u);
        EXPECT_EQ(FatLostSectors(volume.CopyLoss[1]), 0u);
        // Counts FAT sectors that no copy could supply, unlike CopyLoss, which counts for one
        // copy.
        EXPECT_EQ(volume.TableSectorsLost, 0u);
        const std::vector<Listed> listed = ListTree(*reader.Volume);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].Check.Fault, FatChainFault::None);
        EXPECT_EQ(ReadWhole(*reader.Volume, listed[0]), std::string(400 * 512, 'x'));
    }
}

TEST(FatTables, ASectorLostInEveryCopyBreaksTheChainsThroughIt) {
    // Cluster 341's twelve bits straddle the first two FAT sectors; the chain of the file reaches
    // the second sector's entries at that cluster.
    MemoryDisk disk;
    disk.AddFile(0, "LONG.BIN", std::string(400 * 512, 'x'));
    disk.SetState(2, FatSectorState::NotRead);
    // The second copy starts at sector 10, so sector 11 is the counterpart of sector 2.
    disk.SetState(11, FatSectorState::Damaged);
    Reader reader;
    ASSERT_EQ(reader.Open(disk), FatOpening::Opened) << reader.Reason;
    EXPECT_EQ(reader.Volume->TableSectorsLost, 1u);
    const std::vector<Listed> listed = ListTree(*reader.Volume);
    ASSERT_EQ(listed.size(), 1u);
    const FatChainCheck& check = listed[0].Check;
    EXPECT_EQ(check.Fault, FatChainFault::TableLost);
    EXPECT_EQ(check.FaultCluster, 341u);
    // Clusters 2 to 341. Cluster 341 itself counts, since the link leading to it is known; only
    // its own link, at bytes 511 and 512 of the FAT, is cut in half. The other 400 - 340 = 60 are
    // unreachable.
    EXPECT_EQ(check.Clusters, 340u);
    EXPECT_EQ(check.Lost.Unreachable, 60u);
    uint32_t lost = 0;
    const std::string bytes = ReadWhole(*reader.Volume, listed[0], &lost);
    EXPECT_EQ(bytes, std::string(340 * 512, 'x') + std::string(60 * 512, '\0'));
    EXPECT_EQ(lost, 60u);
}

} // namespace
} // namespace fattest
