// A FAT disk opened and walked into the listing files and get work from, and its words.
#include "qivtool/fat/fat_tree.h"

#include "qivtool/complain.h"
#include "qivtool/shown_text.h"

#include <cstdarg>
#include <cstdio>
#include <map>

namespace {

// Only A to Z are folded; other bytes pass unchanged, so accented letters that differ in case stay
// different names.
char LowerLetter(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
    // Equal lengths are also what keeps b[i] within bounds in the loop.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerLetter(a[i]) != LowerLetter(b[i])) {
            return false;
        }
    }
    return true;
}

// A name as FAT compares them: letters of either case alike.
std::string FoldedName(const std::string& name) {
    std::string folded = name;
    for (char& c : folded) {
        c = LowerLetter(c);
    }
    return folded;
}

// The folders a walk is in, each with the names its entries have taken so far (folded) and the
// entry that took each; and the number to try next for a name taken twice.
struct OpenFolder {
    // The entry number of the folder itself in the listing; FatNoEntry stands for the root, which
    // has no entry.
    size_t Entry = FatNoEntry;
    std::map<std::string, size_t> Taken;
    std::map<std::string, unsigned> NextNumber;
};

// "README (2).TXT": the name with a number before its extension, so that it still opens as what
// it is; the first number from 2 that no entry of the folder has taken.
std::string NumberedName(const std::string& name, const std::string& folded, OpenFolder& folder) {
    // Only the last dot starts an extension, and a leading dot does not: "a.tar.gz" becomes "a.tar
    // (2).gz", and ".profile" becomes ".profile (2)".
    const size_t dot = name.rfind('.');
    const size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
    // try_emplace leaves a number already there alone, and the reference writes the increments
    // back into the folder. A third entry of the same name thus starts at 3 instead of trying 2
    // again.
    unsigned& number = folder.NextNumber.try_emplace(folded, 2).first->second;
    for (;; ++number) {
        std::string candidate = name.substr(0, cut) + " (" + std::to_string(number) + ")";
        candidate += name.substr(cut);
        // The candidate may itself be the name of an entry listed before, so it is looked up
        // folded, as those names were stored. With "A (2).TXT" already taken, a second "A.TXT"
        // becomes "A (3).TXT".
        if (folder.Taken.count(FoldedName(candidate)) == 0) {
            ++number;
            return candidate;
        }
    }
}

// Both of two entries whose clusters cross know of the other.
void MarkCrossing(FatListing& listing, size_t later) {
    const uint32_t owner = listing.Entries[later].Check.SharedWith;
    // The entry at index `later` has the number later + 1, so index 4 accepts owners 1 to 4 and
    // turns down 5, which is itself.
    if (owner == 0 || owner > later) {
        return; // numbered from 1 in the listing's order: an owner is an entry before
    }
    const size_t earlier = owner - 1;
    // CrossedWith keeps the first entry met and CrossedMore counts the further ones: if entries 3
    // and then 5 cross entry 0, it ends with CrossedWith 3 and CrossedMore 1.
    for (const size_t one : {later, earlier}) {
        FatListedEntry& entry = listing.Entries[one];
        const size_t other = one == later ? earlier : later;
        if (entry.CrossedWith == FatNoEntry) {
            entry.CrossedWith = other;
        } else if (entry.CrossedWith != other) {
            ++entry.CrossedMore;
        }
    }
}

} // namespace

bool OpenFat(const char* name, OpenedFat& fat, const FloppyFormat* format) {
    // The disk lives on the heap because OpenFatDisk stores its address in Source.Context: the
    // sector reads go through that pointer, so the FatDisk must stay where it is while the volume
    // is in use.
    fat.Disk = std::make_unique<FatDisk>();
    fat.Volume = std::make_unique<FatVolume>();
    if (!OpenFatDisk(name, *fat.Disk, format)) {
        // Only the memory is let go here. CloseFat would go on to CloseFatDisk, for a disk that
        // did not open.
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
    case FatOpening::ReadFailed:
        break;
    }
    CloseFat(fat);
    return false;
}

// Works on a disk that is half set up or already closed: with no Disk it closes nothing, and
// resetting an empty pointer does nothing.
void CloseFat(OpenedFat& fat) {
    if (fat.Disk) {
        CloseFatDisk(*fat.Disk);
    }
    fat.Disk.reset();
    fat.Volume.reset();
}

// Fills the listing in the order of the walk, a folder before its entries. On false the listing
// holds what was read up to then and must not be taken as complete.
bool ListFat(OpenedFat& fat, FatListing& listing) {
    listing = FatListing{};
    auto walk = std::make_unique<FatTreeWalk>();
    auto item = std::make_unique<FatTreeItem>();
    FatStartTree(*fat.Volume, *walk);
    // folders[d] is the folder whose entries have depth d, so the vector is the path from the root
    // to where the walk stands.
    std::vector<OpenFolder> folders(1); // the root first, then the folders the walk is in
    for (;;) {
        switch (FatNextInTree(*fat.Volume, *walk, *item)) {
        case FatTreeStep::ReadFailed:
            return false;
        case FatTreeStep::End:
            return true;
        case FatTreeStep::Label:
            // The first label met is kept and later ones are passed over. A label takes no index
            // in the listing.
            if (!listing.HasLabel) {
                listing.HasLabel = true;
                listing.Label = FatLabelText(item->Entry);
            }
            continue;
        case FatTreeStep::Entry:
            break;
        }
        const size_t index = listing.Entries.size();
        // The walk's numbers must match the listing's indexes plus 1, because SharedWith is turned
        // into an index by taking 1 off. The depth must be that of a folder still open, or the
        // resize below would make up a folder that has no entry.
        if (item->Number != index + 1 || item->Depth < 0 ||
            static_cast<size_t>(item->Depth) >= folders.size()) {
            Complain(fat.Disk->Name, "the walk through its folders lost its place");
            return false;
        }
        // Drops the folders the walk has left, with their taken names. With 4 open and an item at
        // depth 1, the root and the folder under it remain, and back() is the item's folder.
        folders.resize(static_cast<size_t>(item->Depth) + 1);
        OpenFolder& folder = folders.back();
        listing.Entries.emplace_back();
        FatListedEntry& listed = listing.Entries.back();
        listed.Folder = folder.Entry;
        listed.Depth = item->Depth;
        listed.Name = FatNameText(item->Entry);
        listed.ShortName = FatShortText(item->Entry);
        const FatEntry& disk = item->Entry;
        listed.Entry = {disk.Attributes, disk.WriteTime,    disk.WriteDate, disk.CreateTime,
                        disk.CreateDate, disk.FirstCluster, disk.Size,      disk.LongLength > 0};
        listed.Check = item->Check;
        listed.NotListed = item->NotListed;
        const std::string folded = FoldedName(listed.Name);
        const auto taken = folder.Taken.find(folded);
        // The entry met first keeps the name. Each later one points to it through SameNameAs and
        // gets a number; the numbered name is then taken as well, so that an entry really called
        // that gets another.
        if (taken != folder.Taken.end()) {
            listed.SameNameAs = taken->second;
            listed.NameOnDisk = listed.Name;
            listed.Name = NumberedName(listed.Name, folded, folder);
            folder.Taken.emplace(FoldedName(listed.Name), index);
        } else {
            folder.Taken.emplace(folded, index);
        }
        // Needs listed.Check, set above, and changes the earlier entry as well as this one.
        MarkCrossing(listing, index);
        // The walk goes into a folder it lists next: its entries follow, before the rest of this.
        if (FatIsFolder(item->Entry) && item->NotListed == FatNotListed::Listed) {
            // This may move the vector's elements, so `folder` must not be used past this point. A
            // folder without entries needs no special case: the next item's lower depth makes the
            // resize drop it.
            folders.emplace_back();
            folders.back().Entry = index;
        }
    }
}

std::string FatPathOf(const FatListing& listing, size_t index) {
    std::vector<size_t> chain;
    // Climbs from the entry to the root, and ends there because FatNoEntry is no index of the
    // listing. The bound on the chain ends it even if the Folder links went in a circle. An index
    // outside the listing gives an empty path.
    for (size_t at = index; at < listing.Entries.size() && chain.size() <= FatMostDepth + 1;
         at = listing.Entries[at].Folder) {
        chain.push_back(at);
    }
    std::string path;
    // The chain was gathered from the entry upwards, so it is read backwards: "B.TXT" in folder
    // "A" gives "/A/B.TXT".
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        path += "/" + listing.Entries[*at].Name;
    }
    return path;
}

// Name is the listed one, with its number if it got one. An entry listed as "README (2).TXT" thus
// answers to that, or to its short name, which stays as the disk has it.
bool FatNameMatches(const FatListedEntry& entry, std::string_view component) {
    return SameLetters(entry.Name, component) || SameLetters(entry.ShortName, component);
}

void ComplainOnDisk(const char* image, const std::string& path, const char* reason, ...) {
    // Longer text is cut to 511 characters by vsnprintf, which still ends it with a null.
    char text[512];
    va_list arguments;
    va_start(arguments, reason);
    vsnprintf(text, sizeof text, reason, arguments);
    va_end(arguments);
    fprintf(stderr, "qivtool: %s: %s: %s\n", ShownName(image).c_str(), path.c_str(), text);
}

std::string DescribeFatLoss(const FatLoss& loss) {
    std::string text;
    // Counts of 0 are left out and the comma goes in only after a first part: 3 missing and 1
    // damaged give "3 missing, 1 damaged". No loss at all gives an empty string.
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

// Faults that break off a chain fill `what` and get the opening words at the end; cases that are
// whole sentences, or have nothing to say here, return at once.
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
        // With no cluster followed yet there is none to name as the source of the link: the bad
        // number is the first cluster itself.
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
    case FatChainFault::Longer:
        // Returns without the opening words, since the chain does not break: it has more clusters
        // than the size calls for.
        return Printed("its chain goes on past its size: cluster %u links to %u", from, to);
    case FatChainFault::IntoAnother:
    case FatChainFault::PastBound:
        return std::string(); // said with the entries it crosses
    }
    return (folder ? "runs off its clusters: " : "its chain breaks: ") + what;
}

std::string DescribeNotListed(const FatListing& listing, size_t index) {
    const FatListedEntry& entry = listing.Entries[index];
    switch (entry.NotListed) {
    case FatNotListed::Listed:
        break;
    case FatNotListed::NoClusters:
        return "its entries are not listed: it has no cluster on this disk";
    case FatNotListed::SeenBefore: {
        const size_t owner = entry.Check.SharedWith - 1;
        // A SharedWith of 0 wraps to a huge number when 1 is taken off, so this one test turns
        // away both no owner and an owner that is not listed before; the result is then an empty
        // string.
        if (owner >= index) {
            break;
        }
        const std::string path = FatPathOf(listing, owner);
        return FatIsFolder(listing.Entries[owner].Entry)
                   ? "its entries are not listed again: its clusters are those of " + path +
                         ", listed before"
                   : "its entries are not listed: its clusters are those of the file " + path;
    }
    case FatNotListed::TooDeep:
        return Printed("its entries are not listed: folders nest deeper than %d", FatMostDepth);
    }
    return std::string();
}

std::string DescribeCrossing(const FatListing& listing, size_t index) {
    const FatListedEntry& entry = listing.Entries[index];
    // A folder with no cluster of its own says whose they are where its entries would be.
    if (!IsCrossLinked(entry) || entry.NotListed == FatNotListed::SeenBefore) {
        return std::string();
    }
    // Names only the first entry crossed; the others are given as a number, as MarkCrossing kept
    // no more of them.
    std::string text =
        "cross-linked: shares clusters with " + FatPathOf(listing, entry.CrossedWith);
    if (entry.CrossedMore > 0) {
        text += Printed(" and %zu more", entry.CrossedMore);
    }
    const FatChainCheck& check = entry.Check;
    if (check.Fault == FatChainFault::IntoAnother) {
        // Relies on SharedWith being set whenever the fault is IntoAnother; with 0 the index would
        // lie outside the listing and the path would come out empty.
        const std::string owner = FatPathOf(listing, check.SharedWith - 1);
        text += "; its chain runs into " + owner + "'s" +
                Printed(" at cluster %u (the link of %u)", check.FaultLink, check.FaultCluster) +
                ": the entries there are listed once, under " + owner;
    } else if (check.Fault == FatChainFault::PastBound) {
        text += Printed("; %u of its sectors are not followed: the files of this disk share more "
                        "than %u times its sectors",
                        check.NotFollowed, FatSharedBound);
    }
    return text;
}

// For "README.TXT" followed by "readme.txt" in the root, the second is described as: its name on
// the disk, readme.txt, is /README.TXT's too: listed and written as readme (2).txt.
std::string DescribeSameName(const FatListing& listing, size_t index) {
    const FatListedEntry& entry = listing.Entries[index];
    if (entry.SameNameAs == FatNoEntry) {
        return std::string();
    }
    return "its name on the disk, " + entry.NameOnDisk + ", is " +
           FatPathOf(listing, entry.SameNameAs) + "'s too: listed and written as " + entry.Name;
}
