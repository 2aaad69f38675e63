// files: every file and folder of the FAT file system on a disk (an image or a drive), and which
// of them the sectors it lost have hit.
#include "qivtool/fat/fat_tree.h"
#include "qivtool/json_report.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

using nlohmann::json;

// Lists a disk's files and folders as text or JSON and turns the result into an exit status.
// RunFiles opens the disk, has ListFat fill a listing, and Summarize walks that once into these
// totals. ShowText or ShowJson then prints the same volume, listing and totals, and
// StructuresWhole, with the hit counts and Faults, decides whether the disk counts as complete.
// The volume has to stay open until printing is over, since both printers read its layout and
// losses.
struct Summary {
    size_t Files = 0;
    uint64_t Bytes = 0;
    size_t FilesHit = 0;
    uint64_t SectorsLost = 0; // of the files hit
    size_t Folders = 0;
    size_t FoldersHit = 0;
    size_t CrossLinked = 0; // files and folders
    size_t Renamed = 0;     // entries whose name an entry before them in their folder has
    bool Faults = false;    // a chain that breaks or goes on, a folder not listed
};

// Bytes adds the size each file's entry states, so a file that lost sectors still counts in full.
// Lost sectors of folders are left out of SectorsLost: a folder that was hit only raises
// FoldersHit.
Summary Summarize(const FatListing& listing) {
    Summary summary;
    for (const FatListedEntry& entry : listing.Entries) {
        const bool folder = FatIsFolder(entry.Entry);
        if (folder) {
            ++summary.Folders;
            summary.FoldersHit += IsHit(entry) ? 1 : 0;
        } else {
            ++summary.Files;
            summary.Bytes += entry.Entry.Size;
            if (IsHit(entry)) {
                ++summary.FilesHit;
                summary.SectorsLost += FatLostSectors(entry.Check.Lost);
            }
        }
        summary.CrossLinked += IsCrossLinked(entry) ? 1 : 0;
        summary.Renamed += entry.SameNameAs != FatNoEntry ? 1 : 0;
        // Once set, Faults stays set for the rest of the walk. Cross-linked entries and taken
        // names set it too, but lost sectors do not by themselves: RunFiles tests FilesHit and
        // FoldersHit for those.
        summary.Faults = summary.Faults || entry.Check.Fault != FatChainFault::None ||
                         entry.NotListed != FatNotListed::Listed || IsCrossLinked(entry) ||
                         entry.SameNameAs != FatNoEntry;
    }
    return summary;
}

// Stricter than "can the files be read": a sector lost in one FAT copy but good in another leaves
// TableSectorsLost at 0, yet the loop over the copies still makes this false. A file system of
// 2880 sectors on a disk of 2800 also fails, even if no other loss was counted.
bool StructuresWhole(const FatVolume& volume) {
    bool whole = volume.BootState == FatSectorState::Good && volume.TableSectorsLost == 0 &&
                 FatLostSectors(volume.RootLoss) == 0 &&
                 volume.Layout.TotalSectors <= volume.Source.Sectors;
    for (uint32_t copy = 0; copy < volume.Layout.FatCount; ++copy) {
        whole = whole && FatLostSectors(volume.CopyLoss[copy]) == 0;
    }
    return whole;
}

// Without a default label, a compiler that checks switches over enums can point out a new state
// that has no word here. The return after the switch covers a value outside the enumerators.
const char* StateWord(FatSectorState state) {
    switch (state) {
    case FatSectorState::Good:
        return "good";
    case FatSectorState::Missing:
        return "missing";
    case FatSectorState::NotRead:
        return "not read";
    case FatSectorState::Damaged:
        return "damaged";
    }
    return "";
}

// Only the word with a space needs a key of its own; the other words serve as JSON values
// unchanged.
const char* StateKey(FatSectorState state) {
    return state == FatSectorState::NotRead ? "not_read" : StateWord(state);
}

// The state comes first, then where the layout was taken from if the boot sector did not simply
// supply it. A good boot sector gives just "good".
std::string LayoutText(const FatVolume& volume) {
    std::string text = StateWord(volume.BootState);
    switch (volume.LayoutFrom) {
    case FatLayoutSource::BootSector:
        break;
    case FatLayoutSource::DamagedBootSector:
        text += "; its parameters are used all the same";
        break;
    case FatLayoutSource::FloppyFormat:
        // FloppyFormat must be set whenever the layout comes from a floppy format: appending a
        // null pointer to a string is undefined.
        text += std::string("; the layout of a standard ") + volume.FloppyFormat +
                " floppy is used, as the media byte of a FAT copy shows";
        break;
    }
    return text;
}

// With 9 sectors, 2 of them not read and 1 damaged, this gives "9 sectors, 3 lost (2 not read, 1
// damaged)"; a single sound sector gives "1 sector, good".
std::string SectorsText(uint32_t sectors, const FatLoss& loss) {
    std::string text = std::to_string(sectors) + " sector" + (sectors == 1 ? "" : "s");
    const uint32_t lost = FatLostSectors(loss);
    if (lost == 0) {
        return text + ", good";
    }
    return text + ", " + std::to_string(lost) + " lost (" + DescribeFatLoss(loss) + ")";
}

// High half first, each padded with zeros to four digits: 0x000A3C4D becomes "000A-3C4D". That is
// nine characters and the terminator, well within the buffer.
std::string SerialText(const FatVolume& volume) {
    char text[16];
    snprintf(text, sizeof text, "%04X-%04X", volume.Serial >> 16, volume.Serial & 0xFFFF);
    return text;
}

// For fields of fixed width that are filled up with spaces and have no terminator, hence the
// explicit length. Spaces inside the text stay: "MY DISK" and four spaces, 11 bytes, is cut to 7.
// A field of spaces alone ends at length 0.
std::string BytesText(const uint8_t* bytes, size_t length) {
    while (length > 0 && bytes[length - 1] == ' ') {
        --length;
    }
    return ShownText(std::string_view(reinterpret_cast<const char*>(bytes), length));
}

// The text is made even when the date is not valid; callers that care must look at Valid
// themselves, as JsonOfTime does. Date and time have the same type, so swapping them compiles
// without complaint.
std::string DateTimeText(uint16_t date, uint16_t time, char between) {
    const FatDateTime when = FatDecodeDateTime(date, time);
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", when.Year, when.Month, when.Day,
             between, when.Hour, when.Minute, when.Second);
    return text;
}

// Each attribute has a fixed place, so the column stays aligned: read-only with archive is
// "-R--A". Bits other than these five are not shown.
std::string AttributeText(const FatFacts& entry) {
    const uint8_t a = entry.Attributes;
    std::string text = "-----";
    text[0] = (a & FatFolder) != 0 ? 'D' : '-';
    text[1] = (a & FatReadOnly) != 0 ? 'R' : '-';
    text[2] = (a & FatHidden) != 0 ? 'H' : '-';
    text[3] = (a & FatSystem) != 0 ? 'S' : '-';
    text[4] = (a & FatArchive) != 0 ? 'A' : '-';
    return text;
}

// Padded to `width` characters, not bytes: a name may hold letters that UTF-8 gives two or three.
std::string Padded(const std::string& text, size_t width) {
    // A UTF-8 byte of the form 10xxxxxx continues a character, so only the others are counted.
    // "É.TXT" is 6 bytes but 5 characters, and a width of 12 adds 7 spaces, where printf's own
    // padding would add 6. Text that is already wide enough is returned uncut.
    size_t characters = 0;
    for (const char byte : text) {
        characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    }
    return characters >= width ? text : text + std::string(width - characters, ' ');
}

// What a bad sector took from the entry, what is wrong with its chain, whose clusters or name
// it shares; empty when nothing.
std::string EntryNotes(const FatListing& listing, size_t index) {
    const FatListedEntry& entry = listing.Entries[index];
    const bool folder = FatIsFolder(entry.Entry);
    std::string notes;
    // The Describe functions return an empty string when they have nothing to say; skipping those
    // here keeps the "; " strictly between notes.
    const auto add = [&notes](const std::string& note) {
        if (!note.empty()) {
            notes += (notes.empty() ? "" : "; ") + note;
        }
    };
    if (IsHit(entry)) {
        std::string lost = "LOST ";
        add(lost + std::to_string(FatLostSectors(entry.Check.Lost)) + " of " +
            std::to_string(entry.Check.Sectors) + " sectors (" + DescribeFatLoss(entry.Check.Lost) +
            ")" + (folder ? ": the entries there are unknown" : ""));
    }
    add(DescribeChainFault(entry.Check, folder));
    add(DescribeNotListed(listing, index));
    add(DescribeCrossing(listing, index));
    add(DescribeSameName(listing, index));
    return notes;
}

// Goes from the whole to the parts: the file system, the state of its structures, one row for each
// entry with its notes below, then the totals.
void ShowText(const char* name, const FatVolume& volume, const FatListing& listing,
              const Summary& summary) {
    const FatLayout& layout = volume.Layout;
    const uint32_t clusterBytes = layout.SectorsPerCluster * FatSectorBytes;
    printf("%s: %s, %u clusters of %u bytes", ShownName(name).c_str(),
           layout.Type == FatType::Fat12 ? "FAT12" : "FAT16", layout.ClusterCount, clusterBytes);
    if (volume.FloppyFormat != nullptr) {
        printf(", a %s floppy's layout", volume.FloppyFormat);
    }
    if (listing.HasLabel) {
        printf("; volume label \"%s\"", ShownText(listing.Label, true).c_str());
    } else {
        printf("; no volume label");
    }
    if (volume.HasSerial) {
        printf(", serial %s", SerialText(volume).c_str());
    }
    printf("\n");
    printf("boot sector: %s\n", LayoutText(volume).c_str());
    // Copies are numbered from 1 in the output, but CopyLoss is indexed from 0.
    for (uint32_t copy = 0; copy < layout.FatCount; ++copy) {
        printf("FAT %u: %s\n", copy + 1,
               SectorsText(volume.TableSectors, volume.CopyLoss[copy]).c_str());
    }
    // Separate from the lines for each copy: a sector counts here only when no copy has it, which
    // is when chains become unknown.
    if (volume.TableSectorsLost > 0) {
        printf("FAT: %u sector%s lost in every copy: the chains through %s are unknown\n",
               volume.TableSectorsLost, volume.TableSectorsLost == 1 ? "" : "s",
               volume.TableSectorsLost == 1 ? "it" : "them");
    }
    printf("root folder: %s%s\n", SectorsText(layout.RootSectors, volume.RootLoss).c_str(),
           FatLostSectors(volume.RootLoss) > 0 ? ": the entries there are unknown" : "");
    if (layout.TotalSectors > volume.Source.Sectors) {
        printf("the file system has %u sectors, the disk %u: those past its end are missing\n",
               layout.TotalSectors, volume.Source.Sectors);
    }
    // The widths must match those of the rows below. MODIFIED needs 19 because "2024-03-05
    // 14:07:09" is 19 characters, and ATTR needs 5 for AttributeText; the rows print both without
    // a width.
    printf("\n%10s  %-19s  %-5s  %-12s  %s\n", "SIZE", "MODIFIED", "ATTR", "8.3 NAME", "PATH");
    for (size_t index = 0; index < listing.Entries.size(); ++index) {
        const FatListedEntry& entry = listing.Entries[index];
        const FatFacts& fat = entry.Entry;
        const std::string size = FatIsFolder(fat) ? "<DIR>" : std::to_string(fat.Size);
        // The path is printed as it is: its names come from FatNameText with their escapes already
        // in them, and ShownText would escape those again.
        printf("%10s  %s  %s  %s  %s\n", size.c_str(),
               DateTimeText(fat.WriteDate, fat.WriteTime, ' ').c_str(), AttributeText(fat).c_str(),
               Padded(entry.ShortName, 12).c_str(), FatPathOf(listing, index).c_str());
        const std::string notes = EntryNotes(listing, index);
        if (!notes.empty()) {
            // The empty field of 10 and the two spaces put the notes under the MODIFIED column,
            // leaving the size column blank.
            printf("%10s  %s\n", "", notes.c_str());
        }
    }
    printf("%zu file%s, %" PRIu64 " bytes, %zu file%s hit", summary.Files,
           summary.Files == 1 ? "" : "s", summary.Bytes, summary.FilesHit,
           summary.FilesHit == 1 ? "" : "s");
    if (summary.FilesHit > 0) {
        printf(" (%" PRIu64 " sector%s lost)", summary.SectorsLost,
               summary.SectorsLost == 1 ? "" : "s");
    }
    printf("; %zu folder%s", summary.Folders, summary.Folders == 1 ? "" : "s");
    if (summary.FoldersHit > 0) {
        printf(", %zu hit", summary.FoldersHit);
    }
    if (summary.CrossLinked > 0) {
        printf("; %zu cross-linked", summary.CrossLinked);
    }
    if (summary.Renamed > 0) {
        printf("; %zu renamed, %s name taken by an entry before %s in %s folder", summary.Renamed,
               summary.Renamed == 1 ? "its" : "their", summary.Renamed == 1 ? "it" : "them",
               summary.Renamed == 1 ? "its" : "their");
    }
    printf("\n");
}

// The total is the count IsHit tests, so an entry's "hit" is true exactly when its total is above
// 0. Kinds with no loss are written as 0, not left out.
json JsonOfLoss(const FatLoss& loss) {
    return {{"missing", loss.Missing},
            {"not_read", loss.NotRead},
            {"damaged", loss.Damaged},
            {"unreachable", loss.Unreachable},
            {"total", FatLostSectors(loss)}};
}

// These strings are part of the JSON's format, apart from the wording of DescribeChainFault, and
// some differ from the enumerator: TableLost is "fat_sector_lost", Longer is "longer_than_size".
const char* FaultKey(FatChainFault fault) {
    switch (fault) {
    case FatChainFault::None:
        return "none";
    case FatChainFault::NoClusters:
        return "no_clusters";
    case FatChainFault::OutsideDisk:
        return "outside_disk";
    case FatChainFault::FreeCluster:
        return "free_cluster";
    case FatChainFault::BadCluster:
        return "bad_cluster";
    case FatChainFault::Loops:
        return "loops";
    case FatChainFault::EndsEarly:
        return "ends_early";
    case FatChainFault::TableLost:
        return "fat_sector_lost";
    case FatChainFault::Longer:
        return "longer_than_size";
    case FatChainFault::IntoAnother:
        return "into_another";
    case FatChainFault::PastBound:
        return "past_bound";
    }
    return "";
}

// The value under "listed" is one of these words, not a boolean: "listed" itself means there is no
// reason to report.
const char* NotListedKey(FatNotListed notListed) {
    switch (notListed) {
    case FatNotListed::Listed:
        return "listed";
    case FatNotListed::NoClusters:
        return "no_clusters";
    case FatNotListed::SeenBefore:
        return "seen_before";
    case FatNotListed::TooDeep:
        return "too_deep";
    }
    return "";
}

// A reader must check "valid" before using "text", which is present either way. The text carries
// no time zone, as FAT stores none.
json JsonOfTime(uint16_t date, uint16_t time) {
    return {{"text", DateTimeText(date, time, 'T')},
            {"valid", FatDecodeDateTime(date, time).Valid}};
}

json JsonOfEntry(const FatListing& listing, size_t index) {
    const FatListedEntry& entry = listing.Entries[index];
    const FatFacts& fat = entry.Entry;
    const bool folder = FatIsFolder(fat);
    // Stays a JSON null when the chain has no fault, so the key is present in every entry.
    json fault = nullptr;
    if (entry.Check.Fault != FatChainFault::None) {
        fault = {{"kind", FaultKey(entry.Check.Fault)},
                 {"cluster", entry.Check.FaultCluster},
                 {"link", entry.Check.FaultLink},
                 {"text", DescribeChainFault(entry.Check, folder)}};
    }
    // FatNoEntry is SIZE_MAX and no index into the listing, so it must be caught before FatPathOf.
    // Both arms are made json to give the conditional one type.
    const auto pathOr = [&](size_t other) {
        return other == FatNoEntry ? json(nullptr) : json(FatPathOf(listing, other));
    };
    // NameOnDisk is read only for an entry that was renamed; otherwise Name is the disk's own
    // name. So for a renamed entry "name" is what it comes out under, while "name_on_disk" and
    // "long_name" keep the original.
    return {{"path", FatPathOf(listing, index)},
            {"name", entry.Name},
            {"name_on_disk", entry.SameNameAs != FatNoEntry ? entry.NameOnDisk : entry.Name},
            {"same_name_as", pathOr(entry.SameNameAs)},
            {"short_name", entry.ShortName},
            {"long_name", fat.HasLongName
                              ? json(entry.SameNameAs != FatNoEntry ? entry.NameOnDisk : entry.Name)
                              : json(nullptr)},
            {"folder", folder},
            {"size", fat.Size},
            {"modified", JsonOfTime(fat.WriteDate, fat.WriteTime)},
            {"created", JsonOfTime(fat.CreateDate, fat.CreateTime)},
            {"attributes",
             {{"text", AttributeText(fat)},
              {"read_only", (fat.Attributes & FatReadOnly) != 0},
              {"hidden", (fat.Attributes & FatHidden) != 0},
              {"system", (fat.Attributes & FatSystem) != 0},
              {"archive", (fat.Attributes & FatArchive) != 0}}},
            {"first_cluster", fat.FirstCluster},
            {"clusters", entry.Check.Clusters},
            {"sectors", entry.Check.Sectors},
            {"lost", JsonOfLoss(entry.Check.Lost)},
            {"hit", IsHit(entry)},
            {"chain_fault", fault},
            {"cross_linked_with", pathOr(entry.CrossedWith)},
            {"cross_linked_more", entry.CrossedMore},
            {"sectors_not_followed", entry.Check.NotFollowed},
            {"listed", NotListedKey(entry.NotListed)}};
}

// The document is passed with an empty "entries" array, along with that key, the number of entries
// and a function that builds one entry by its index, so only single entries need to exist as json
// here.
void ShowJson(const char* name, const FatVolume& volume, const FatListing& listing,
              const Summary& summary, bool isDrive, bool complete) {
    const FatLayout& layout = volume.Layout;
    // Made an array at once, so that it would be written as [] and not null if no copy were added.
    json copies = json::array();
    for (uint32_t copy = 0; copy < layout.FatCount; ++copy) {
        copies.push_back({{"copy", copy + 1},
                          {"sectors", volume.TableSectors},
                          {"lost", JsonOfLoss(volume.CopyLoss[copy])}});
    }
    // When the layout came from a floppy format, the boot sector's label and OEM name are given as
    // null. The label also needs HasSerial, because FAT keeps label and serial together in the
    // extended part of the boot sector.
    const bool fromBoot = volume.LayoutFrom != FatLayoutSource::FloppyFormat;
    const char* layoutFrom = volume.LayoutFrom == FatLayoutSource::BootSector ? "boot_sector"
                             : volume.LayoutFrom == FatLayoutSource::DamagedBootSector
                                 ? "damaged_boot_sector"
                                 : "floppy_format";
    // The entries are written one by one: the whole document at once takes many times the disk.
    WriteJsonWithArray(
        {{"disk", ReportedName(name)},
         {"source", isDrive ? "drive" : "image"},
         {"file_system",
          {{"type", layout.Type == FatType::Fat12 ? "FAT12" : "FAT16"},
           {"total_sectors", layout.TotalSectors},
           {"disk_sectors", volume.Source.Sectors},
           {"sectors_per_cluster", layout.SectorsPerCluster},
           {"clusters", layout.ClusterCount},
           {"reserved_sectors", layout.ReservedSectors},
           {"fats", layout.FatCount},
           {"sectors_per_fat", layout.SectorsPerFat},
           {"root_entries", layout.RootEntries},
           {"media_descriptor", layout.Media},
           {"floppy_format",
            volume.FloppyFormat != nullptr ? json(volume.FloppyFormat) : json(nullptr)},
           {"volume_label", listing.HasLabel ? json(listing.Label) : json(nullptr)},
           {"boot_sector_label", fromBoot && volume.HasSerial
                                     ? json(BytesText(volume.BootLabel, FatLabelBytes))
                                     : json(nullptr)},
           {"serial", volume.HasSerial ? json(SerialText(volume)) : json(nullptr)},
           {"oem_name", fromBoot ? json(ShownText(std::string_view(
                                       reinterpret_cast<const char*>(volume.Oem), FatOemBytes)))
                                 : json(nullptr)}}},
         {"boot_sector", {{"state", StateKey(volume.BootState)}, {"layout_from", layoutFrom}}},
         {"fats", copies},
         {"fat_sectors_lost_in_every_copy", volume.TableSectorsLost},
         {"root_folder", {{"sectors", layout.RootSectors}, {"lost", JsonOfLoss(volume.RootLoss)}}},
         {"entries", json::array()},
         {"summary",
          {{"files", summary.Files},
           {"bytes", summary.Bytes},
           {"files_hit", summary.FilesHit},
           {"sectors_lost", summary.SectorsLost},
           {"folders", summary.Folders},
           {"folders_hit", summary.FoldersHit},
           {"cross_linked", summary.CrossLinked},
           {"renamed", summary.Renamed}}},
         {"complete", complete}},
        "entries", listing.Entries.size(),
        [&](size_t index) { return JsonOfEntry(listing, index); });
}

} // namespace

// The parameter `json` hides the type of the same name inside this function.
int RunFiles(const char* name, bool json, const FloppyFormat* format) {
    OpenedFat fat;
    if (!OpenFat(name, fat, format)) {
        // Nothing to close here: OpenFat leaves nothing open when it fails.
        return 1;
    }
    FatListing listing;
    const bool listed = ListFat(fat, listing);
    // Taken while the disk is still open, before either path reaches CloseFat.
    const bool isDrive = fat.Disk->IsDrive;
    if (!listed) {
        CloseFat(fat);
        return 1;
    }
    const Summary summary = Summarize(listing);
    // Goes into the JSON as "complete" and also sets the exit status. A cross-linked or renamed
    // entry makes it false through Faults, even when every sector was read.
    const bool complete = StructuresWhole(*fat.Volume) && summary.FilesHit == 0 &&
                          summary.FoldersHit == 0 && !summary.Faults;
    if (json) {
        ShowJson(name, *fat.Volume, listing, summary, isDrive, complete);
    } else {
        ShowText(name, *fat.Volume, listing, summary);
    }
    CloseFat(fat);
    // A status of 1 can therefore follow a full listing: it also tells that something on the disk
    // was lost or odd, not only that the command failed.
    return complete ? 0 : 1;
}
