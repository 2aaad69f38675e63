// Seeded runs of damaged disks through the whole reader: random bytes in the boot sector, the
// FATs and the folders, random chains that loop or leave the disk, random sector states, and
// sectors of nothing but noise. Whatever the disk holds, the reader opens it or says why not,
// lists a finite tree, reads every file to its size, and never reads past the source; the
// sanitizer build watches every index on the way.
#include "fat/memory_disk.h"

#include <gtest/gtest.h>

#include <random>

namespace fattest {
namespace {

constexpr int Runs = 400;

class Random {
  public:
    explicit Random(uint32_t seed) : engine_(seed) {}
    uint32_t Below(uint32_t limit) {
        return std::uniform_int_distribution<uint32_t>(0, limit - 1)(engine_);
    }
    uint8_t Byte() { return static_cast<uint8_t>(Below(256)); }

  private:
    std::mt19937 engine_;
};

// A disk with something in every part: long names, nested folders, files over several clusters.
MemoryDisk Populated(const Geometry& shape) {
    MemoryDisk disk(shape);
    disk.AddFile(0, "README.TXT", std::string(700, 'r'));
    disk.AddFile(0, "ALONGN~1.TXT", std::string(5000, 'l'), u"A long name.txt");
    const uint32_t docs = disk.AddFolder(0, "DOCS", u"Documents");
    disk.AddFile(docs, "BIG.BIN", std::string(20000, 'b'));
    const uint32_t deep = disk.AddFolder(docs, "DEEP");
    disk.AddFile(deep, "X.C", "int x;");
    disk.AddFile(deep, "EMPTY.DAT", "");
    for (int i = 0; i < 20; ++i) {
        disk.AddFile(0, Numbered("F", i, ".DAT"), std::string(600 * i, 'f'));
    }
    return disk;
}

void Damage(Random& random, MemoryDisk& disk, const Geometry& shape) {
    const uint32_t dataStart = disk.FirstDataSector();
    const uint32_t damages = 1 + random.Below(6);
    for (uint32_t d = 0; d < damages; ++d) {
        switch (random.Below(8)) {
        case 0: // boot sector bytes
            disk.Sector(0)[random.Below(64)] = random.Byte();
            break;
        case 1: // FAT bytes, in one copy or all
            disk.Sector(1 + random.Below(dataStart - 1))[random.Below(512)] = random.Byte();
            break;
        case 2: { // folder entries: the root's, or the first data clusters' where folders are
            const uint32_t sector = random.Below(2) == 0 ? disk.FirstRootSector() + random.Below(2)
                                                         : dataStart + random.Below(40);
            for (uint32_t k = random.Below(40); k > 0; --k) {
                disk.Sector(sector)[random.Below(512)] = random.Byte();
            }
            break;
        }
        case 3: // a link anywhere: back, onto itself, past the disk, free, bad, end
            disk.SetLink(2 + random.Below(60),
                         random.Below(2) == 0 ? 2 + random.Below(60) : random.Below(0x10000));
            break;
        case 4: { // a sector lost
            static constexpr FatSectorState States[] = {
                FatSectorState::Missing, FatSectorState::NotRead, FatSectorState::Damaged};
            disk.SetState(random.Below(dataStart + 60), States[random.Below(3)]);
            break;
        }
        case 5: // a whole sector of noise
            for (uint8_t& byte : disk.Sector(random.Below(dataStart + 60))) {
                byte = random.Byte();
            }
            break;
        case 6: // the disk cut short
            disk.CutTo(random.Below(shape.TotalSectors));
            break;
        default: // a folder entry pointing at a random cluster, as a folder or a file
        {
            uint8_t entry[32];
            MemoryDisk::ShortEntry(entry, "ODD        ",
                                   random.Below(2) == 0 ? FatFolder : FatArchive,
                                   random.Below(0x10000), random.Below(1u << 24));
            disk.AddRawEntry(0, entry);
            break;
        }
        }
    }
}

// What must hold whatever the disk was.
void CheckReading(MemoryDisk& disk, Reader& reader, const std::string& what) {
    const FatOpening opening = reader.Open(disk);
    ASSERT_NE(opening, FatOpening::ReadFailed) << what;
    if (opening == FatOpening::NotFat) {
        EXPECT_NE(reader.Reason[0], '\0') << what;
        return;
    }
    const std::vector<Listed> listed = ListTree(*reader.Volume);
    // Every cluster holds at most one folder's entries once: the tree is finite and small.
    EXPECT_LE(listed.size(), size_t{reader.Volume->Layout.ClusterCount} * 16 *
                                     reader.Volume->Layout.SectorsPerCluster +
                                 reader.Volume->Layout.RootEntries)
        << what;
    for (const Listed& entry : listed) {
        EXPECT_LE(entry.Depth, FatMostDepth) << what;
        EXPECT_LE(FatLostSectors(entry.Check.Lost), entry.Check.Sectors) << what << entry.Path;
        if (!FatIsFolder(entry.Entry) && entry.Entry.Size <= (1u << 22)) {
            uint32_t lost = 0;
            EXPECT_EQ(ReadWhole(*reader.Volume, entry, &lost).size(), entry.Entry.Size)
                << what << entry.Path;
            // Reading finds lost what the check counted lost, and nothing more.
            EXPECT_EQ(lost, FatLostSectors(entry.Check.Lost)) << what << entry.Path;
        }
    }
    EXPECT_EQ(disk.AsksPast(), 0u) << what;
}

TEST(FatDamagedDisks, SeededDamageNeverGoesPastTheReadersBounds) {
    const Geometry shapes[] = {Floppy144(), Floppy360(), HardDisk16()};
    Reader reader;
    for (int run = 0; run < Runs; ++run) {
        Random random(static_cast<uint32_t>(run));
        const Geometry& shape = shapes[run % 3];
        MemoryDisk disk = Populated(shape);
        Damage(random, disk, shape);
        CheckReading(disk, reader, Numbered("run ", run, ": "));
        if (HasFailure()) {
            return; // the seed is in the message; one is enough to follow
        }
    }
}

TEST(FatDamagedDisks, SectorsOfNoiseAreNoFileSystemOrAReadableOne) {
    Reader reader;
    for (int run = 0; run < 100; ++run) {
        Random random(static_cast<uint32_t>(1000 + run));
        Geometry shape = Floppy144();
        MemoryDisk disk(shape);
        for (uint32_t sector = 0; sector < shape.TotalSectors; ++sector) {
            for (uint8_t& byte : disk.Sector(sector)) {
                byte = random.Byte();
            }
        }
        // Half the runs keep a sound boot sector over the noise, so the FAT and folders are
        // read as they are.
        if (run % 2 == 0) {
            const MemoryDisk sound(shape);
            disk.Sector(0) = const_cast<MemoryDisk&>(sound).Sector(0);
        }
        CheckReading(disk, reader, Numbered("noise run ", run, ": "));
        if (run % 2 == 1) {
            EXPECT_EQ(reader.Open(disk), FatOpening::NotFat) << run;
        }
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace fattest
