// get: one file copied off the FAT file system of a disk, or every file with its folders and
// dates. A file that lost sectors is written only when asked, with zeros for them.
#include "platform/file_io.h"
#include "platform/file_tree.h"
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/fat_tree.h"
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

bool TimeOf(const FatEntry& entry, LocalFileTime& time) {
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
};

// A file the listing found whole whose sector fails this time (a marginal sector, an image
// changed meanwhile) is no file to hand over: zeros in it would pass for its data.
constexpr const char* LostNowText = "a sector of it did not read this time; not written";

// Writes the file's bytes into `output`, or onto standard output when it is null.
Written WriteData(Getting& getting, const FatListedEntry& entry, PendingOutput* output) {
    FatFileCursor cursor;
    FatOpenFile(entry.Entry, entry.Check, cursor);
    getting.RunLength = 0;
    const auto flush = [&]() {
        const size_t length = getting.RunLength;
        getting.RunLength = 0;
        if (output != nullptr) {
            return WritePendingOutput(*output, getting.Run, length);
        }
        // The final flush of standard output names a failure.
        return fwrite(getting.Run, 1, length, stdout) == length;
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

// Written beside `target` as target.part, dated as on the disk, synced and renamed into place;
// never over the image or drive it comes from.
Written WriteFile(Getting& getting, const FatListedEntry& entry, const std::string& target,
                  const char* image) {
    PendingOutput output;
    const char* inputs[] = {image};
    if (!BeginPendingOutput(target.c_str(), inputs, 1, output)) {
        return Written::OutputFailed;
    }
    const Written data = WriteData(getting, entry, &output);
    if (data != Written::Done) {
        AbandonPendingOutput(output);
        return data;
    }
    LocalFileTime time;
    if (TimeOf(entry.Entry, time) && TreeSetFileTime(output.Output.File, time) != 0) {
        ComplainErrno(target.c_str(), output.Output.File.Error);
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

// The entry `path` names, through its folders; nullptr when there is none.
const FatListedEntry* Find(const FatListing& listing, const std::vector<std::string>& components) {
    size_t matched = 0; // components matched by the folders the walk is in
    for (const FatListedEntry& entry : listing.Entries) {
        const size_t depth = static_cast<size_t>(entry.Depth);
        if (depth > matched) {
            continue; // inside a folder of another name
        }
        matched = depth;
        if (!FatNameMatches(entry, components[depth])) {
            continue;
        }
        if (depth + 1 == components.size()) {
            return &entry;
        }
        if (FatIsFolder(entry.Entry)) {
            matched = depth + 1;
        }
    }
    return nullptr;
}

int GetOne(Getting& getting, const GetOptions& options) {
    const char* image = options.Image;
    const std::vector<std::string> components = ComponentsOf(options.Path);
    if (components.empty()) {
        Complain(image, "%s names the root folder, not a file; --all DIR copies every file",
                 options.Path.c_str());
        return 1;
    }
    const FatListedEntry* entry = Find(getting.Listing, components);
    if (entry == nullptr) {
        Complain(image, "%s: no such file on the disk", options.Path.c_str());
        return 1;
    }
    if (FatIsFolder(entry->Entry)) {
        ComplainOnDisk(image, entry->Path, "a folder; --all DIR copies every file");
        return 1;
    }
    const bool hit = IsHit(*entry);
    if (hit && !options.Force) {
        ComplainOnDisk(image, entry->Path, "%s; not written, --force writes it with zeros for them",
                       LostText(*entry).c_str());
        return 1;
    }
    if (options.Dest == "-") {
        const Written written = WriteData(getting, *entry, nullptr);
        if (written == Written::SectorLost) {
            ComplainOnDisk(image, entry->Path, "%s in full", LostNowText);
        }
        if (written != Written::Done) {
            return 1;
        }
        if (hit) {
            ComplainOnDisk(image, entry->Path, "%s, written as zeros", LostText(*entry).c_str());
        }
        return 0;
    }
    std::string target = options.Dest.empty() ? entry->Name : options.Dest;
    if (!options.Dest.empty() && FileNameIsFolder(options.Dest.c_str())) {
        target = options.Dest + (options.Dest.ends_with('/') ? "" : "/") + entry->Name;
    }
    const Written written = WriteFile(getting, *entry, target, image);
    if (written == Written::SectorLost) {
        ComplainOnDisk(image, entry->Path, "%s", LostNowText);
    }
    if (written != Written::Done) {
        return 1;
    }
    printf("%s: %" PRIu32 " bytes, %s from %s", ShownName(target.c_str()).c_str(),
           entry->Entry.Size, entry->Path.c_str(), ShownName(image).c_str());
    if (hit) {
        printf("; %s, written as zeros", LostText(*entry).c_str());
    }
    printf("\n");
    return 0;
}

struct DatedFolder {
    std::string Path;
    LocalFileTime Time;
};

int GetAll(Getting& getting, const GetOptions& options) {
    const char* image = options.Image;
    const std::string& into = options.AllInto;
    int error = 0;
    if (TreeMakeFolder(into.c_str(), error) != 0) {
        if (error == EEXIST) {
            Complain(into.c_str(), "exists and is not a folder");
        } else {
            ComplainErrno(into.c_str(), error);
        }
        return 1;
    }
    bool whole = true;
    const FatVolume& volume = *getting.Fat.Volume;
    if (FatLostSectors(volume.RootLoss) > 0) {
        Complain(image,
                 "the root folder: %u of %u sectors lost (%s): the entries there are unknown",
                 FatLostSectors(volume.RootLoss), volume.Layout.RootSectors,
                 DescribeFatLoss(volume.RootLoss).c_str());
        whole = false;
    }
    std::vector<DatedFolder> folders;
    size_t made = 0;
    size_t files = 0;
    uint64_t bytes = 0;
    size_t refused = 0;
    size_t forced = 0;
    int skipBelow = -1; // entries deeper than this are in a folder that could not be made
    for (const FatListedEntry& entry : getting.Listing.Entries) {
        if (PendingSignal() != 0) {
            return 1; // the command ends as the signal would, with nothing more written
        }
        if (skipBelow >= 0 && entry.Depth > skipBelow) {
            continue;
        }
        skipBelow = -1;
        const std::string target = into + entry.Path;
        const std::string& path = entry.Path;
        if (FatIsFolder(entry.Entry)) {
            if (TreeMakeFolder(target.c_str(), error) != 0) {
                if (error == EEXIST) {
                    Complain(target.c_str(), "exists and is not a folder");
                } else {
                    ComplainErrno(target.c_str(), error);
                }
                skipBelow = entry.Depth;
                whole = false;
                continue;
            }
            ++made;
            DatedFolder dated;
            dated.Path = target;
            if (TimeOf(entry.Entry, dated.Time)) {
                folders.push_back(dated);
            }
            std::string problems;
            if (IsHit(entry)) {
                problems = LostText(entry) + ": the entries there are unknown";
            }
            for (const std::string& more :
                 {DescribeChainFault(entry.Check, true), DescribeNotListed(entry.NotListed)}) {
                if (!more.empty()) {
                    problems += (problems.empty() ? "" : "; ") + more;
                }
            }
            if (!problems.empty()) {
                ComplainOnDisk(image, path, "%s", problems.c_str());
                whole = false;
            }
            continue;
        }
        const bool hit = IsHit(entry);
        if (hit && !options.Force) {
            ComplainOnDisk(image, path, "%s; not written, --force writes it with zeros for them",
                           LostText(entry).c_str());
            ++refused;
            whole = false;
            continue;
        }
        switch (WriteFile(getting, entry, target, image)) {
        case Written::Done:
            break;
        case Written::OutputFailed:
            whole = false;
            continue;
        case Written::SectorLost:
            ComplainOnDisk(image, path, "%s", LostNowText);
            whole = false;
            continue;
        case Written::ReadFailed:
            return 1; // said where it failed; a signal ends the command as it would
        }
        ++files;
        bytes += entry.Entry.Size;
        if (hit) {
            ++forced;
            printf("%s: %s, written as zeros\n", ShownText(target).c_str(),
                   LostText(entry).c_str());
        }
    }
    // Writing into a folder changes its time: the deepest are dated first, each after its last
    // entry was written.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (TreeSetPathTime(folder->Path.c_str(), folder->Time, error) != 0) {
            ComplainErrno(folder->Path.c_str(), error);
            whole = false;
        }
    }
    printf("%s: %zu file%s, %" PRIu64 " bytes, %zu folder%s, from %s", ShownText(into).c_str(),
           files, files == 1 ? "" : "s", bytes, made, made == 1 ? "" : "s",
           ShownName(image).c_str());
    if (refused > 0) {
        printf("; %zu file%s hit not written, --force writes %s", refused, refused == 1 ? "" : "s",
               refused == 1 ? "it" : "them");
    }
    if (forced > 0) {
        printf("; %zu file%s hit written with zeros for the lost sectors", forced,
               forced == 1 ? "" : "s");
    }
    printf("\n");
    return whole ? 0 : 1;
}

} // namespace

int RunGet(const GetOptions& options) {
    if (options.AllInto.empty() && options.Dest == "-" &&
        !StandardOutputAllowed(&options.Image, 1)) {
        return 1;
    }
    const auto getting = std::make_unique<Getting>();
    if (!OpenFat(options.Image, getting->Fat)) {
        return 1;
    }
    int status = 1;
    if (ListFat(getting->Fat, getting->Listing)) {
        status = options.AllInto.empty() ? GetOne(*getting, options) : GetAll(*getting, options);
    }
    CloseFat(getting->Fat);
    return status;
}
