#pragma once
// A FAT disk as files and get see it: the disk opened with the reader's storage, every entry of
// its tree with its path and names, and the words for what a bad sector took.
#include "convert/fat_names.h"
#include "fat/fat.h"
#include "qivtool/fat_disk.h"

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
bool OpenFat(const char* name, OpenedFat& fat);
void CloseFat(OpenedFat& fat);

struct FatListedEntry {
    std::string Path;      // "/Docs/big.bin": the names, each as FatNameText gives it
    std::string Name;      // the last of them
    std::string ShortName; // "BIG.BIN", as stored
    int Depth = 0;         // 0: in the root folder
    FatEntry Entry;
    FatChainCheck Check;
    FatNotListed NotListed = FatNotListed::Listed;
};

struct FatListing {
    bool HasLabel = false;
    std::string Label;                   // the root folder's volume label
    std::vector<FatListedEntry> Entries; // depth first, each folder before its entries
};

// False when a read failed (the reason is on standard error).
bool ListFat(OpenedFat& fat, FatListing& listing);

// A file that a lost sector hit, or a folder whose entries it took.
inline bool IsHit(const FatListedEntry& entry) {
    return FatLostSectors(entry.Check.Lost) > 0;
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
// What stopped the entry's chain, or what is odd about it; empty when nothing.
std::string DescribeChainFault(const FatChainCheck& check, bool folder);
// Why a folder's entries are not listed; empty when they are.
std::string DescribeNotListed(FatNotListed notListed);
