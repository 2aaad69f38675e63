/*
 * Opens an image or drive as a FAT volume, flattens its folder tree into a list of entries with
 * full paths, and puts the findings of that walk into words. OpenFat has to succeed before
 * ListFat, which walks the opened volume; disk and volume are made and released together, through
 * OpenFat and CloseFat. The entries ListFat fills in carry the chain check and the not-listed
 * state that the describing functions take, and those return an empty string when there is nothing
 * to tell.
 */
#include "qivtool/fat_tree.h"

#include "qivtool/complain.h"
#include "qivtool/shown_text.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Folds only A to Z, whatever the locale: "BIG.BIN" equals "big.bin", while other bytes, such as
// those of accented letters, have to be identical.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

bool OpenFat(const char* name, OpenedFat& fat) {
    fat.Disk = std::make_unique<FatDisk>();
    fat.Volume = std::make_unique<FatVolume>();
    // A disk that did not open is only freed here; CloseFatDisk is kept for one that OpenFatDisk
    // opened, which is why this path does not go through CloseFat.
    if (!OpenFatDisk(name, *fat.Disk)) {
        fat.Disk.reset();
        fat.Volume.reset();
        return false;
    }
    char reason[FatReasonBytes];
    switch (FatOpenVolume(*fat.Volume, fat.Disk->Source, reason)) {
    case FatOpening::Opened:
        return true;
    case FatOpening::NotFat:
        Complain(name, "no FAT file system: %s", reason);
        break;
    // Nothing is printed for a failed read, and `reason` is left unused; only the NotFat case
    // shows it.
    case FatOpening::ReadFailed:
        break;
    }
    CloseFat(fat);
    return false;
}

// A null Disk means nothing is open, so calling this twice, or after a failed OpenFat, does
// nothing more.
void CloseFat(OpenedFat& fat) {
    if (fat.Disk) {
        CloseFatDisk(*fat.Disk);
    }
    fat.Disk.reset();
    fat.Volume.reset();
}

// When a read fails, `listing` keeps the entries gathered up to then, so a false result does not
// mean an empty list.
bool ListFat(OpenedFat& fat, FatListing& listing) {
    listing = FatListing{};
    auto walk = std::make_unique<FatTreeWalk>();
    auto item = std::make_unique<FatTreeItem>();
    FatStartTree(*fat.Volume, *walk);
    std::vector<std::string> folders; // the path of each folder being listed, by depth
    for (;;) {
        switch (FatNextInTree(*fat.Volume, *walk, *item)) {
        case FatTreeStep::ReadFailed:
            return false;
        case FatTreeStep::End:
            return true;
        case FatTreeStep::Label:
            // The first label met wins; later ones are passed over.
            if (!listing.HasLabel) {
                listing.HasLabel = true;
                listing.Label = FatLabelText(item->Entry);
            }
            // This goes on with the for loop, whereas the break below leaves only the switch and
            // reaches the code that builds an entry.
            continue;
        case FatTreeStep::Entry:
            break;
        }
        FatListedEntry listed;
        listed.Depth = item->Depth;
        listed.Name = FatNameText(item->Entry);
        listed.ShortName = FatShortText(item->Entry);
        // Cuts the stack back to the folders above this entry. After "/A/B/x" at depth 2 it holds
        // "/A" and "/A/B"; a next entry "y" at depth 1 leaves "/A", giving "/A/y". This relies on
        // each folder coming before its entries, as otherwise resize would add empty paths.
        folders.resize(static_cast<size_t>(item->Depth));
        listed.Path = (item->Depth > 0 ? folders.back() : std::string()) + "/" + listed.Name;
        listed.Entry = item->Entry;
        listed.Check = item->Check;
        listed.NotListed = item->NotListed;
        if (FatIsFolder(item->Entry)) {
            // The path is copied before `listed` is moved from below. A folder with no entries
            // listed is pushed too, and the next entry's resize drops it.
            folders.push_back(listed.Path);
        }
        listing.Entries.push_back(std::move(listed));
    }
}

bool FatNameMatches(const FatListedEntry& entry, std::string_view component) {
    return SameLetters(entry.Name, component) || SameLetters(entry.ShortName, component);
}

void ComplainOnDisk(const char* image, const std::string& path, const char* reason, ...) {
    // A longer message is cut to 511 characters by vsnprintf.
    char text[512];
    va_list arguments;
    va_start(arguments, reason);
    vsnprintf(text, sizeof text, reason, arguments);
    va_end(arguments);
    fprintf(stderr, "qivtool: %s: %s: %s\n", ShownName(image).c_str(), path.c_str(), text);
}

std::string DescribeFatLoss(const FatLoss& loss) {
    std::string text;
    // Zero counts are skipped, and the comma depends on whether text already exists: 3 missing and
    // 1 damaged give "3 missing, 1 damaged".
    const auto part = [&](uint32_t count, const char* what) {
        if (count > 0) {
            text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + what;
        }
    };
    part(loss.Missing, "missing");
    part(loss.NotRead, "not read");
    part(loss.Damaged, "damaged");
    part(loss.Unreachable, "unreachable");
    return text;
}

// Cases that return at once are worded to stand alone; those that break out get the lead-in at the
// end, which differs for a file and a folder.
std::string DescribeChainFault(const FatChainCheck& check, bool folder) {
    const unsigned from = check.FaultCluster;
    const unsigned to = check.FaultLink;
    std::string what;
    switch (check.Fault) {
    case FatChainFault::None:
        return std::string();
    case FatChainFault::NoClusters:
        return folder ? "it has no first cluster" : "it has a size but no first cluster";
    case FatChainFault::OutsideDisk:
        // With no cluster in the chain yet, the bad number is the first cluster itself, so there
        // is no linking cluster to name.
        if (check.Clusters == 0) {
            return Printed("its first cluster, %u, is past the disk", to);
        }
        what = Printed("cluster %u links to %u, past the disk", from, to);
        break;
    case FatChainFault::FreeCluster:
        what = Printed("cluster %u links to a free cluster", from);
        break;
    case FatChainFault::BadCluster:
        what = Printed("cluster %u links to one marked bad", from);
        break;
    case FatChainFault::Loops:
        what = Printed("cluster %u links back to %u, already in its chain", from, to);
        break;
    case FatChainFault::EndsEarly:
        what = Printed("it ends at cluster %u after %u clusters, short of its size", from,
                       check.Clusters);
        break;
    case FatChainFault::TableLost:
        what = Printed("the link of cluster %u is in a FAT sector lost in every copy", from);
        break;
    // The chain is intact here but longer than the size, so the "breaks" lead-in would be wrong.
    case FatChainFault::Longer:
        return Printed("its chain goes on past its size: cluster %u links to %u", from, to);
    }
    return (folder ? "runs off its clusters: " : "its chain breaks: ") + what;
}

std::string DescribeNotListed(FatNotListed notListed) {
    switch (notListed) {
    case FatNotListed::Listed:
        break;
    case FatNotListed::NoClusters:
        return "its entries are not listed: it has no cluster on this disk";
    case FatNotListed::SeenBefore:
        return "its entries are not listed again: its clusters are those of a folder listed "
               "before";
    case FatNotListed::TooDeep:
        return Printed("its entries are not listed: folders nest deeper than %d", FatMostDepth);
    }
    return std::string();
}
