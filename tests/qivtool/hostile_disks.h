#pragma once
// 1.44M FAT12 floppies built byte by byte, for the disks no mkfs.fat makes: folders whose chains
// are one chain's tails, files that claim the same clusters, two entries of one folder under one
// name. Each named fixture builds one such disk; RawFloppy is what they build it with.
#include <cstdint>
#include <string>

namespace qivtest {

class RawFloppy {
  public:
    static constexpr uint32_t Sectors = 2880;
    static constexpr uint32_t Clusters = 2847; // 2 to 2848, a sector each
    static constexpr uint32_t RootSlots = 224;

    RawFloppy(); // an empty file system: boot sector, both FATs, an empty root folder

    // The link of `cluster` in both FAT copies; a chain of `count` clusters from `first`, each
    // linked to the next and the last ending it.
    void Link(uint32_t cluster, uint32_t next);
    void Chain(uint32_t first, uint32_t count);
    static constexpr uint32_t EndOfChain = 0xFFF;

    // A short entry in slot `slot` of the folder at cluster `folder` (0: the root folder), its
    // name the 11 bytes as stored ("README  TXT").
    void PutEntry(uint32_t folder, uint32_t slot, const std::string& name11, uint8_t attributes,
                  uint32_t firstCluster, uint32_t size);
    // The long name's parts in the slots from `slot` on, then its short entry: the slots taken.
    uint32_t PutLongNamed(uint32_t folder, uint32_t slot, const std::u16string& longName,
                          const std::string& name11, uint32_t firstCluster, uint32_t size);
    // The 512 bytes of the cluster, `bytes` repeated (or cut).
    void Fill(uint32_t cluster, const std::string& bytes);
    std::string ClusterBytes(uint32_t cluster) const;

    const std::string& Raw() const { return raw_; }
    // As a QIV image of the whole disk.
    std::string Image() const;

  private:
    size_t EntryOffset(uint32_t folder, uint32_t slot) const;
    std::string raw_;
};

// `prefix`, the number and `suffix`, appended: GCC 12 at -O3 warns falsely (-Wrestrict) on a
// literal joined with + to a temporary string.
std::string NumberedText(const char* prefix, uint64_t number, const char* suffix = "");

constexpr uint8_t FolderAttribute = 0x10;
constexpr uint8_t ArchiveAttribute = 0x20;

// The whole data area one chain (clusters 2 to `clusters` + 1), the root folder's one entry TOP a
// folder over it, and each cluster of it 16 folder entries whose first clusters are spread over
// the chain: every one of them a folder whose chain is a tail of TOP's.
RawFloppy FoldersOnTailsOfOneChain(uint32_t clusters);

// `files` files F0.BIN, F1.BIN, ... in the root folder, each of `clusters` clusters from cluster
// 2: every one claims the same chain, and its data is the same disk's worth.
RawFloppy FilesOfOneChain(uint32_t files, uint32_t clusters);

} // namespace qivtest
