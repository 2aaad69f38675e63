#pragma once
// A FAT disk as files and get see it: the disk opened with the reader's storage, every entry of
// its tree with its path and names, and the words for what a bad sector took.
#include "convert/fat_names.h"
#include "fat/fat.h"
#include "qivtool/fat/fat_disk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct OpenedFat {
    std::unique_ptr<FatDisk> Disk;
    std::unique_ptr<FatVolume> Volume;
};

// Opens the image or drive `name` and its FAT file system. On failure the reason is on standard
// error, and nothing is left open.
// `format`: --geometry, or nullptr (OpenFatDisk).
bool OpenFat(const char* name, OpenedFat& fat, const FloppyFormat* format = nullptr);
void CloseFat(OpenedFat& fat);

// What the listing keeps of an entry besides its names, which it keeps as text: a disk's worth of
// entries held whole, each with room for a long name, would take many times the disk.
struct FatFacts {
    uint8_t Attributes = 0;
    uint16_t WriteTime = 0;
    uint16_t WriteDate = 0;
    uint16_t CreateTime = 0;
    uint16_t CreateDate = 0;
    uint32_t FirstCluster = 0;
    uint32_t Size = 0;
    bool HasLongName = false;
};

inline bool FatIsFolder(const FatFacts& facts) {
    return (facts.Attributes & FatFolder) != 0;
}

// No entry: the root folder, or no other entry.
constexpr size_t FatNoEntry = SIZE_MAX;

struct FatListedEntry {
    size_t Folder = FatNoEntry; // the entry of the folder it is in, by its place in the listing
    std::string Name;           // as FatNameText gives it, made another where that is taken (below)
    std::string ShortName;      // "BIG.BIN", as stored
    int Depth = 0;              // 0: in the root folder
    FatFacts Entry;
    FatChainCheck Check;
    FatNotListed NotListed = FatNotListed::Listed;
    // An entry before it in its folder comes out under the same name (letters of either case
    // alike, as FAT names are): this one is listed and written under a name that says so, and
    // NameOnDisk keeps the one the disk gives.
    size_t SameNameAs = FatNoEntry;
    std::string NameOnDisk;
    // Cross-linked: the first other entry whose clusters it shares, and how many more do.
    size_t CrossedWith = FatNoEntry;
    size_t CrossedMore = 0;
};

struct FatListing {
    bool HasLabel = false;
    std::string Label;                   // the root folder's volume label
    std::vector<FatListedEntry> Entries; // depth first, each folder before its entries
};

// False when a read failed (the reason is on standard error).
bool ListFat(OpenedFat& fat, FatListing& listing);

// "/Docs/big.bin": the names of the entry and of the folders it is in. Kept whole for no entry:
// on a disk that nests long names deep, the paths would take many times the disk.
std::string FatPathOf(const FatListing& listing, size_t index);

// A file that a lost sector hit, or a folder whose entries it took.
inline bool IsHit(const FatListedEntry& entry) {
    return FatLostSectors(entry.Check.Lost) > 0;
}

inline bool IsCrossLinked(const FatListedEntry& entry) {
    return entry.CrossedWith != FatNoEntry;
}

// A path component names the entry by its long or short name, letters of either case alike.
bool FatNameMatches(const FatListedEntry& entry, std::string_view component);

// "qivtool: IMAGE: PATH: reason" on standard error, the image's name escaped as every name is and
// the path on the disk as FatNameText gives its names, already safe to show (Complain would escape
// its escapes again).
void ComplainOnDisk(const char* image, const std::string& path, const char* reason, ...)
    __attribute__((format(printf, 3, 4)));

// "2 not read, 1 damaged"; empty when nothing is lost.
std::string DescribeFatLoss(const FatLoss& loss);
// What stopped the entry's chain, or what is odd about it; empty when nothing. A chain that runs
// into another entry's clusters is DescribeCrossing's.
std::string DescribeChainFault(const FatChainCheck& check, bool folder);
// Why a folder's entries are not listed; empty when they are.
std::string DescribeNotListed(const FatListing& listing, size_t index);
// The entries whose clusters it shares, and what of its chain that leaves unfollowed or unlisted;
// empty when it is not cross-linked.
std::string DescribeCrossing(const FatListing& listing, size_t index);
// The entry whose name it has, and the name it comes out under; empty when its name is its own.
std::string DescribeSameName(const FatListing& listing, size_t index);
