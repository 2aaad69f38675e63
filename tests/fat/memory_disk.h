#pragma once
// A FAT disk built in memory for the reader's tests: a boot sector with the layout asked for,
// every FAT copy, folders and files placed where the test says, and a state for each sector, read
// through the same FatSectorSource that qivtool gives the reader.
#include "fat/fat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fattest {

struct Geometry {
    uint32_t TotalSectors = 2880;
    uint32_t SectorsPerCluster = 1;
    uint32_t ReservedSectors = 1; // the boot sector and any behind it; the first FAT copy follows
    uint32_t RootEntries = 224;
    uint32_t SectorsPerFat = 9;
    uint32_t FatCount = 2;
    uint8_t Media = 0xF0;
    uint32_t SectorsPerTrack = 18;
};

// The standard floppy formats, as mkfs.fat makes them.
Geometry Floppy144();
Geometry Floppy360();
// A FAT16 disk of 16 MB: 32768 sectors, 4 a cluster.
Geometry HardDisk16();

class MemoryDisk {
  public:
    explicit MemoryDisk(const Geometry& geometry = Floppy144());

    // The layout the boot sector describes.
    uint32_t FirstRootSector() const;
    uint32_t FirstDataSector() const;
    uint32_t SectorOf(uint32_t cluster) const;
    bool IsFat16() const { return fat16_; }

    // The link of `cluster` in every FAT copy (or only in copy `only`).
    void SetLink(uint32_t cluster, uint32_t value, int only = -1);
    uint32_t EndOfChain() const { return fat16_ ? 0xFFFF : 0xFFF; }
    uint32_t BadMark() const { return fat16_ ? 0xFFF7 : 0xFF7; }

    // An 11-byte short name from "NAME.EXT".
    static std::string ShortName(const std::string& dotted);

    // A file of `content` in the folder whose first cluster is `folder` (0: the root), in
    // clusters from the next free one on, linked in order; with a long name when one is given.
    // Returns its first cluster (0 for an empty file).
    uint32_t AddFile(uint32_t folder, const std::string& dotted, const std::string& content,
                     const std::u16string& longName = u"", uint8_t attributes = 0x20);
    // A folder of one cluster, with its "." and ".." entries. Returns its cluster.
    uint32_t AddFolder(uint32_t folder, const std::string& dotted,
                       const std::u16string& longName = u"");
    // A raw 32-byte entry, as given, at the next free place of the folder.
    void AddRawEntry(uint32_t folder, const uint8_t (&entry)[32]);
    // The 32 bytes of a short entry.
    static void ShortEntry(uint8_t (&entry)[32], const std::string& name11, uint8_t attributes,
                           uint32_t firstCluster, uint32_t size, uint16_t date = 0x5A21,
                           uint16_t time = 0x6000);
    // The long-name parts of `longName` for the short name `name11`, first to last as stored.
    static std::vector<std::vector<uint8_t>> LongNameParts(const std::u16string& longName,
                                                           const std::string& name11);
    // The place of the folder's next entry: sector and byte.
    void NextEntryPlace(uint32_t folder, uint32_t& sector, uint32_t& offset) const;
    // Clusters are handed out from here on.
    void SkipClusters(uint32_t count) { nextCluster_ += count; }
    uint32_t NextCluster() const { return nextCluster_; }

    std::vector<uint8_t>& Sector(uint32_t sector);
    void SetState(uint32_t sector, FatSectorState state) { states_.at(sector) = state; }
    // Only the first `sectors` are there: the rest read as missing.
    void CutTo(uint32_t sectors) { held_ = sectors; }

    FatSectorSource Source();
    // How often each sector was asked for.
    const std::vector<uint32_t>& Reads() const { return reads_; }
    // Sectors asked for past what the source holds: none, ever.
    uint32_t AsksPast() const { return asksPast_; }
    // After `reads` more reads the source fails.
    void FailAfter(uint32_t reads) { failAfter_ = reads; }

  private:
    static bool Read(void* context, uint32_t sector, uint8_t (&bytes)[FatSectorBytes],
                     FatSectorState& state);
    void WriteEntry(uint32_t folder, const uint8_t* entry);

    Geometry geometry_;
    bool fat16_ = false;
    std::vector<std::vector<uint8_t>> sectors_;
    std::vector<FatSectorState> states_;
    std::vector<uint32_t> reads_;
    std::vector<std::pair<uint32_t, uint32_t>> used_; // entries used, by folder cluster
    uint32_t nextCluster_ = 2;
    uint32_t held_;
    int64_t failAfter_ = -1;
    uint32_t asksPast_ = 0;
};

// The reader's storage, large enough to want the heap.
struct Reader {
    std::unique_ptr<FatVolume> Volume = std::make_unique<FatVolume>();
    char Reason[FatReasonBytes] = {};
    FatOpening Open(MemoryDisk& disk) { return FatOpenVolume(*Volume, disk.Source(), Reason); }
};

// Every entry of the tree, as the walk gives them, with its path of long (else short) names.
struct Listed {
    std::string Path;
    int Depth = 0;
    FatEntry Entry;
    FatChainCheck Check;
    FatNotListed NotListed = FatNotListed::Listed;
};
std::vector<Listed> ListTree(FatVolume& volume, std::string* label = nullptr);

// The whole of a file as FatReadFileSector gives it, and the count of sectors it gave as lost.
std::string ReadWhole(FatVolume& volume, const Listed& file, uint32_t* lost = nullptr);

// `prefix`, the number and `suffix`: appended, as GCC 12 at -O3 warns falsely (-Wrestrict) on a
// literal joined with + to a temporary string.
std::string Numbered(const char* prefix, int number, const char* suffix = "");

// A long name in UTF-8 (ASCII only, as the tests use), else the short name with its case.
std::string NameOf(const FatEntry& entry);

} // namespace fattest
