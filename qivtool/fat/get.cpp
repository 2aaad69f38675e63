// get: one file copied off the FAT file system of a disk, or every file with its folders and
// dates. A file that lost sectors is written only when asked, with zeros for them.
#include "platform/file_io.h"
#include "platform/file_tree.h"
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/fat/fat_tree.h"
#include "qivtool/pending_output.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Bytes go out in runs of this many, not a sector a call.
constexpr size_t OutputRun = 64 * 1024;

bool TimeOf(const FatFacts& entry, LocalFileTime& time) {
    const FatDateTime when = FatDecodeDateTime(entry.WriteDate, entry.WriteTime);
    time.Year = when.Year;
    time.Month = when.Month;
    time.Day = when.Day;
    time.Hour = when.Hour;
    time.Minute = when.Minute;
    time.Second = when.Second;
    return when.Valid;
}

std::string LostText(const FatListedEntry& entry) {
    return std::to_string(FatLostSectors(entry.Check.Lost)) + " of " +
           std::to_string(entry.Check.Sectors) + " sectors lost (" +
           DescribeFatLoss(entry.Check.Lost) + ")";
}

// What get works with: the disk, its listing, and the bytes gathered for the output, which go
// out in runs of OutputRun rather than a sector a call.
struct Getting {
    OpenedFat Fat;
    FatListing Listing;
    uint8_t Run[OutputRun] = {};
    size_t RunLength = 0;
};

enum class Written : uint8_t {
    Done,
    OutputFailed, // this file's output: the others may still be written
    ReadFailed,   // the disk (or a signal): nothing more is read
    SectorLost,   // a sector the listing read did not read now: this file is not whole
    Kept,         // a file of its name is there already, and is not replaced
};

// A file the listing found whole whose sector fails this time (a marginal sector, an image
// changed meanwhile) is no file to hand over: zeros in it would pass for its data.
constexpr const char* LostNowText = "a sector of it did not read this time; not written";

// Writes the file's bytes into `output`: a file, or standard output.
Written WriteData(Getting& getting, const FatListedEntry& entry, PendingOutput& output) {
    FatFileCursor cursor;
    FatOpenChain(entry.Entry.FirstCluster, entry.Entry.Size, entry.Check, cursor);
    getting.RunLength = 0;
    const auto flush = [&]() {
        const size_t length = getting.RunLength;
        getting.RunLength = 0;
        return WritePendingOutput(output, getting.Run, length);
    };
    uint8_t sector[FatSectorBytes];
    for (;;) {
        uint32_t length = 0;
        bool good = false;
        switch (FatReadFileSector(*getting.Fat.Volume, cursor, sector, length, good)) {
        case FatFileStep::ReadFailed:
            return Written::ReadFailed;
        case FatFileStep::End:
            return flush() ? Written::Done : Written::OutputFailed;
        case FatFileStep::Data:
            break;
        }
        if (!good && !IsHit(entry)) {
            return Written::SectorLost;
        }
        if (length > sizeof sector || getting.RunLength + length > sizeof getting.Run) {
            return Written::ReadFailed; // no sector is longer than its bytes
        }
        memcpy(getting.Run + getting.RunLength, sector, length);
        getting.RunLength += length;
        if (getting.RunLength + FatSectorBytes > sizeof getting.Run && !flush()) {
            return Written::OutputFailed;
        }
    }
}

// Written beside its name as NAME.part, dated as on the disk, synced and renamed into place; never
// over the image or drive it comes from, and at `place` under its rules.
Written WriteFile(Getting& getting, const FatListedEntry& entry, const OutputPlace& place,
                  const std::string& name, const std::string& shown, const char* image) {
    PendingOutput output;
    const char* inputs[] = {image};
    if (!BeginPendingOutputAt(place, name.c_str(), shown.c_str(), inputs, 1, output)) {
        return output.Refusal == OutputRefusal::Exists ? Written::Kept : Written::OutputFailed;
    }
    const Written data = WriteData(getting, entry, output);
    if (data != Written::Done) {
        AbandonPendingOutput(output);
        return data;
    }
    LocalFileTime time;
    if (TimeOf(entry.Entry, time) && TreeSetFileTime(output.Output.File, time) != 0) {
        ComplainErrno(shown.c_str(), output.Output.File.Error);
        AbandonPendingOutput(output);
        return Written::OutputFailed;
    }
    return CommitPendingOutput(output) ? Written::Done : Written::OutputFailed;
}

std::vector<std::string> ComponentsOf(const std::string& path) {
    std::vector<std::string> components;
    std::string part;
    for (const char c : path + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty()) {
                components.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    return components;
}

// The entry `path` names, through its folders; FatNoEntry when there is none.
size_t Find(const FatListing& listing, const std::vector<std::string>& components) {
    size_t matched = 0; // components matched by the folders the walk is in
    for (size_t index = 0; index < listing.Entries.size(); ++index) {
        const FatListedEntry& entry = listing.Entries[index];
        const size_t depth = static_cast<size_t>(entry.Depth);
        if (depth > matched) {
            continue; // inside a folder of another name
        }
        matched = depth;
        if (!FatNameMatches(entry, components[depth])) {
            continue;
        }
        if (depth + 1 == components.size()) {
            return index;
        }
        if (FatIsFolder(entry.Entry)) {
            matched = depth + 1;
        }
    }
    return FatNoEntry;
}

// A file whose chain the listing left unfollowed where it crosses others (past the bound on what
// cross-linked files may share) is followed whole now, for itself alone.
bool FollowWhole(Getting& getting, FatListedEntry& entry) {
    if (entry.Check.Fault != FatChainFault::PastBound) {
        return true;
    }
    return FatCheckChain(*getting.Fat.Volume, entry.Entry.FirstCluster, false, entry.Entry.Size, 0,
                         entry.Check);
}

// "cross-linked with /A.BIN and 2 more": whose clusters the file shares.
std::string CrossText(const FatListing& listing, const FatListedEntry& entry) {
    std::string text = "cross-linked with " + FatPathOf(listing, entry.CrossedWith);
    if (entry.CrossedMore > 0) {
        text += Printed(" and %zu more", entry.CrossedMore);
    }
    return text;
}

int GetOne(Getting& getting, const GetOptions& options) {
    const char* image = options.Image;
    const std::vector<std::string> components = ComponentsOf(options.Path);
    if (components.empty()) {
        Complain(image, "%s names the root folder, not a file; --all DIR copies every file",
                 options.Path.c_str());
        return 1;
    }
    const size_t index = Find(getting.Listing, components);
    if (index == FatNoEntry) {
        Complain(image, "%s: no such file on the disk", options.Path.c_str());
        return 1;
    }
    FatListedEntry& entry = getting.Listing.Entries[index];
    const std::string path = FatPathOf(getting.Listing, index);
    if (FatIsFolder(entry.Entry)) {
        ComplainOnDisk(image, path, "a folder; --all DIR copies every file");
        return 1;
    }
    if (!FollowWhole(getting, entry)) {
        return 1;
    }
    const bool hit = IsHit(entry);
    if (hit && !options.Force) {
        ComplainOnDisk(image, path, "%s; not written, --force writes it with zeros for them",
                       LostText(entry).c_str());
        return 1;
    }
    const bool crossed = IsCrossLinked(entry);
    if (options.Dest == "-") {
        PendingOutput output;
        BeginStandardOutput(output);
        const Written written = WriteData(getting, entry, output);
        if (written == Written::SectorLost) {
            ComplainOnDisk(image, path, "%s in full", LostNowText);
        }
        if (written != Written::Done || !CommitPendingOutput(output)) {
            return 1;
        }
        if (hit) {
            ComplainOnDisk(image, path, "%s, written as zeros", LostText(entry).c_str());
        }
        if (crossed) {
            ComplainOnDisk(image, path, "%s, written with the clusters they share",
                           CrossText(getting.Listing, entry).c_str());
        }
        return 0;
    }
    // A name of the disk's goes into a folder, and no link found there is followed; a name the
    // user gave is taken as given.
    OutputPlace place;
    place.Replace = options.Overwrite;
    FolderHandle folder;
    std::string name = options.Dest;
    std::string shown = options.Dest;
    if (options.Dest.empty() || FileNameIsFolder(options.Dest.c_str())) {
        const std::string into = options.Dest.empty() ? "." : options.Dest;
        int error = 0;
        if (TreeOpenFolder(into.c_str(), folder, error) != 0) {
            ComplainErrno(into.c_str(), error);
            return 1;
        }
        place.Within = &folder;
        name = entry.Name;
        shown = options.Dest.empty()
                    ? entry.Name
                    : options.Dest + (options.Dest.ends_with('/') ? "" : "/") + entry.Name;
    }
    const Written written = WriteFile(getting, entry, place, name, shown, image);
    TreeCloseFolder(folder);
    if (written == Written::SectorLost) {
        ComplainOnDisk(image, path, "%s", LostNowText);
    }
    if (written != Written::Done) {
        return 1;
    }
    printf("%s: %" PRIu32 " bytes, %s from %s", ShownText(shown).c_str(), entry.Entry.Size,
           path.c_str(), ShownName(image).c_str());
    if (hit) {
        printf("; %s, written as zeros", LostText(entry).c_str());
    }
    if (crossed) {
        printf("; %s, written with the clusters they share",
               CrossText(getting.Listing, entry).c_str());
    }
    printf("\n");
    return 0;
}

// A folder written into, held open from when it is made until its last entry is in it; dated
// then, as writing into it changes its time.
struct OutFolder {
    FolderHandle Handle;
    std::string Shown;
    LocalFileTime Time;
    bool Dated = false;
};

// What --all wrote, and what it did not.
struct AllCounts {
    size_t Made = 0;
    size_t Files = 0;
    uint64_t Bytes = 0;
    size_t Refused = 0;   // hit, not forced
    size_t Forced = 0;    // hit, written with zeros
    size_t Kept = 0;      // there already, not replaced
    size_t Crossed = 0;   // cross-linked, written
    size_t PastBound = 0; // cross-linked past the bound, not forced
    size_t Renamed = 0;   // written under a name that says its own was taken
    bool Whole = true;
};

// Closes the folders deeper than `depth` entries' folders, dating each.
void LeaveFolders(std::vector<OutFolder>& folders, size_t keep, AllCounts& counts) {
    while (folders.size() > keep) {
        OutFolder& folder = folders.back();
        int error = 0;
        if (folder.Dated && TreeSetFolderTime(folder.Handle, folder.Time, error) != 0) {
            ComplainErrno(folder.Shown.c_str(), error);
            counts.Whole = false;
        }
        TreeCloseFolder(folder.Handle);
        folders.pop_back();
    }
}

void ComplainOfFolder(const std::string& shown, int error) {
    if (error == EEXIST) {
        Complain(shown.c_str(), "exists and is not a folder");
    } else if (error == ELOOP) {
        Complain(shown.c_str(), "a symbolic link; nothing is written through it");
    } else {
        ComplainErrno(shown.c_str(), error);
    }
}

void ShowAllSummary(const std::string& into, const char* image, const AllCounts& counts) {
    const auto plural = [](size_t count) { return count == 1 ? "" : "s"; };
    printf("%s: %zu file%s, %" PRIu64 " bytes, %zu folder%s, from %s", ShownText(into).c_str(),
           counts.Files, plural(counts.Files), counts.Bytes, counts.Made, plural(counts.Made),
           ShownName(image).c_str());
    if (counts.Refused > 0) {
        printf("; %zu file%s hit not written, --force writes %s", counts.Refused,
               plural(counts.Refused), counts.Refused == 1 ? "it" : "them");
    }
    if (counts.Forced > 0) {
        printf("; %zu file%s hit written with zeros for the lost sectors", counts.Forced,
               plural(counts.Forced));
    }
    if (counts.Kept > 0) {
        printf("; %zu file%s there already not replaced, --overwrite replaces %s", counts.Kept,
               plural(counts.Kept), counts.Kept == 1 ? "it" : "them");
    }
    if (counts.Crossed > 0) {
        printf("; %zu cross-linked file%s written with the clusters they share", counts.Crossed,
               plural(counts.Crossed));
    }
    if (counts.PastBound > 0) {
        printf("; %zu cross-linked file%s past %u times the disk's size not written, --force "
               "writes %s",
               counts.PastBound, plural(counts.PastBound), FatSharedBound,
               counts.PastBound == 1 ? "it" : "them");
    }
    if (counts.Renamed > 0) {
        printf("; %zu written under another name, %s own taken by an entry before %s",
               counts.Renamed, counts.Renamed == 1 ? "its" : "their",
               counts.Renamed == 1 ? "it" : "them");
    }
    printf("\n");
}

int GetAll(Getting& getting, const GetOptions& options) {
    const char* image = options.Image;
    const std::string& into = options.AllInto;
    // Every file and folder goes in through this folder, one name at a time: a link found
    // inside, planted or not, is never followed.
    std::vector<OutFolder> folders(1);
    folders[0].Shown = into;
    int error = 0;
    if (TreeOpenFolder(into.c_str(), folders[0].Handle, error) != 0) {
        ComplainOfFolder(into, error);
        return 1;
    }
    AllCounts counts;
    const FatVolume& volume = *getting.Fat.Volume;
    if (FatLostSectors(volume.RootLoss) > 0) {
        Complain(image,
                 "the root folder: %u of %u sectors lost (%s): the entries there are unknown",
                 FatLostSectors(volume.RootLoss), volume.Layout.RootSectors,
                 DescribeFatLoss(volume.RootLoss).c_str());
        counts.Whole = false;
    }
    FatListing& listing = getting.Listing;
    for (size_t index = 0; index < listing.Entries.size(); ++index) {
        if (PendingSignal() != 0) {
            LeaveFolders(folders, 0, counts);
            return 1; // the command ends as the signal would, with nothing more written
        }
        FatListedEntry& entry = listing.Entries[index];
        const size_t depth = static_cast<size_t>(entry.Depth);
        if (folders.size() < depth + 1) {
            continue; // in a folder that could not be made
        }
        LeaveFolders(folders, depth + 1, counts);
        const std::string path = FatPathOf(listing, index);
        const std::string shown = into + path;
        if (FatIsFolder(entry.Entry)) {
            OutFolder made;
            made.Shown = shown;
            if (TreeOpenFolderIn(folders[depth].Handle, entry.Name.c_str(), made.Handle, error) !=
                0) {
                ComplainOfFolder(shown, error);
                counts.Whole = false;
                continue;
            }
            ++counts.Made;
            made.Dated = TimeOf(entry.Entry, made.Time);
            folders.push_back(made);
            std::string problems;
            if (IsHit(entry)) {
                problems = LostText(entry) + ": the entries there are unknown";
            }
            for (const std::string& more :
                 {DescribeChainFault(entry.Check, true), DescribeNotListed(listing, index),
                  DescribeCrossing(listing, index)}) {
                if (!more.empty()) {
                    problems += (problems.empty() ? "" : "; ") + more;
                }
            }
            if (!problems.empty()) {
                ComplainOnDisk(image, path, "%s", problems.c_str());
                counts.Whole = false;
            }
            if (entry.SameNameAs != FatNoEntry) {
                ++counts.Renamed;
                printf("%s: %s\n", ShownText(shown).c_str(),
                       DescribeSameName(listing, index).c_str());
            }
            continue;
        }
        const bool crossed = IsCrossLinked(entry);
        if (entry.Check.Fault == FatChainFault::PastBound && !options.Force) {
            ComplainOnDisk(image, path,
                           "%s; not written: the files of this disk share more than %u times its "
                           "sectors, --force writes it",
                           CrossText(listing, entry).c_str(), FatSharedBound);
            ++counts.PastBound;
            counts.Whole = false;
            continue;
        }
        if (!FollowWhole(getting, entry)) {
            LeaveFolders(folders, 0, counts);
            return 1;
        }
        const bool hit = IsHit(entry);
        if (hit && !options.Force) {
            ComplainOnDisk(image, path, "%s; not written, --force writes it with zeros for them",
                           LostText(entry).c_str());
            ++counts.Refused;
            counts.Whole = false;
            continue;
        }
        OutputPlace place;
        place.Within = &folders[depth].Handle;
        place.Replace = options.Overwrite;
        switch (WriteFile(getting, entry, place, entry.Name, shown, image)) {
        case Written::Done:
            break;
        case Written::Kept:
            ++counts.Kept;
            counts.Whole = false;
            continue;
        case Written::OutputFailed:
            counts.Whole = false;
            continue;
        case Written::SectorLost:
            ComplainOnDisk(image, path, "%s", LostNowText);
            counts.Whole = false;
            continue;
        case Written::ReadFailed:
            LeaveFolders(folders, 0, counts);
            return 1; // said where it failed; a signal ends the command as it would
        }
        ++counts.Files;
        counts.Bytes += entry.Entry.Size;
        if (hit) {
            ++counts.Forced;
            printf("%s: %s, written as zeros\n", ShownText(shown).c_str(), LostText(entry).c_str());
        }
        if (crossed) {
            ++counts.Crossed;
            printf("%s: %s, written with the clusters they share\n", ShownText(shown).c_str(),
                   CrossText(listing, entry).c_str());
        }
        if (entry.SameNameAs != FatNoEntry) {
            ++counts.Renamed;
            printf("%s: %s\n", ShownText(shown).c_str(), DescribeSameName(listing, index).c_str());
        }
    }
    LeaveFolders(folders, 0, counts);
    ShowAllSummary(into, image, counts);
    return counts.Whole ? 0 : 1;
}

} // namespace

int RunGet(const GetOptions& options) {
    if (options.AllInto.empty() && options.Dest == "-" &&
        !StandardOutputAllowed(&options.Image, 1)) {
        return 1;
    }
    const auto getting = std::make_unique<Getting>();
    if (!OpenFat(options.Image, getting->Fat, options.Format)) {
        return 1;
    }
    int status = 1;
    if (ListFat(getting->Fat, getting->Listing)) {
        status = options.AllInto.empty() ? GetOne(*getting, options) : GetAll(*getting, options);
    }
    CloseFat(getting->Fat);
    return status;
}
