// Folder entries, their names and dates, and the walk through the tree of folders.
#include "fat/fat.h"
#include "fat/volume_parts.h"

#include <cstring>

namespace {

constexpr uint32_t EntryBytes = 32;
constexpr uint32_t EntriesPerSector = FatSectorBytes / EntryBytes;
constexpr uint32_t UnitsPerPart = 13;
constexpr uint32_t MostParts = 20; // 20 x 13 units hold the longest name, 255

// The bytes are put together low byte first, so `bytes` needs no alignment and the host's byte
// order plays no part: 0x34, 0x12 gives 0x1234.
uint32_t Little16(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}

// The checksum a long name's parts carry of the short name they belong to, as stored.
uint8_t ShortNameChecksum(const uint8_t* name) {
    // The sum is rotated right by one bit before each of the 11 bytes is added, and the cast drops
    // any carry: 0x03 becomes 0x81 before the addition.
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    }
    return sum;
}

// The units in Long need no clearing: with LongParts at 0 neither GatherLongNamePart nor
// TakeLongName goes on from them.
void ForgetLongName(FatFolderCursor& cursor) {
    cursor.LongParts = 0;
    cursor.LongExpected = 0;
}

// Where in a part's 32 bytes its 13 name units stand.
constexpr uint8_t UnitOffsets[UnitsPerPart] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// LongExpected is the number of the part that must come next. A name of 3 parts sets it to 2, then
// 1, then 0, and 0 with LongParts set is what TakeLongName takes as whole.
void GatherLongNamePart(FatFolderCursor& cursor, const uint8_t* raw) {
    const uint32_t number = raw[0] & 0x1F;
    if ((raw[0] & 0x40) != 0) {
        // The last part of a name is stored first, and starts it.
        if (number == 0 || number > MostParts) {
            // The number has five bits and can reach 31. Zero would make the index below wrap, and
            // more than 20 would go beyond the longest name.
            ForgetLongName(cursor);
            return;
        }
        cursor.LongParts = number;
        cursor.LongExpected = number;
        cursor.LongChecksum = raw[13];
    } else if (cursor.LongParts == 0 || cursor.LongExpected == 0 || number != cursor.LongExpected ||
               raw[13] != cursor.LongChecksum) {
        ForgetLongName(cursor);
        return;
    }
    for (uint32_t i = 0; i < UnitsPerPart; ++i) {
        // Parts count from 1, so part 2 fills units 13 to 25 although it was stored before part 1.
        cursor.Long[(number - 1) * UnitsPerPart + i] =
            static_cast<uint16_t>(Little16(raw + UnitOffsets[i]));
    }
    cursor.LongExpected = number - 1;
}

// The gathered name, when it is whole, belongs to `raw`'s short name, and can be a name at all.
void TakeLongName(FatFolderCursor& cursor, const uint8_t* raw, FatEntry& entry) {
    // Set first, so that each early return leaves the entry with its short name alone.
    entry.LongLength = 0;
    if (cursor.LongParts == 0 || cursor.LongExpected != 0 ||
        cursor.LongChecksum != ShortNameChecksum(raw)) {
        return;
    }
    const uint32_t units = cursor.LongParts * UnitsPerPart;
    uint32_t length = 0;
    // A name that fills its last part exactly has no zero unit after it, so the number of gathered
    // units bounds the length too.
    while (length < units && cursor.Long[length] != 0) {
        ++length;
    }
    if (length == 0 || length > FatLongNameUnits) {
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        // A separator in a name would make it a path.
        if (cursor.Long[i] == '/' || cursor.Long[i] == '\\') {
            return;
        }
    }
    const bool dots =
        cursor.Long[0] == '.' && (length == 1 || (length == 2 && cursor.Long[1] == '.'));
    if (dots) {
        return;
    }
    memcpy(entry.LongName, cursor.Long, length * sizeof(uint16_t));
    entry.LongLength = length;
}

void DecodeShortEntry(const uint8_t* raw, FatEntry& entry) {
    memcpy(entry.ShortName, raw, sizeof entry.ShortName);
    // 0x05 is stored for a name that really starts with 0xE5. The checksum covers the stored
    // bytes, which is why TakeLongName is given `raw` and not this restored name.
    if (entry.ShortName[0] == 0x05) {
        entry.ShortName[0] = 0xE5; // 0xE5 there would mark the entry deleted
    }
    entry.Attributes = raw[11];
    entry.CaseFlags = raw[12];
    entry.CreateTime = static_cast<uint16_t>(Little16(raw + 14));
    entry.CreateDate = static_cast<uint16_t>(Little16(raw + 16));
    entry.AccessDate = static_cast<uint16_t>(Little16(raw + 18));
    entry.WriteTime = static_cast<uint16_t>(Little16(raw + 22));
    entry.WriteDate = static_cast<uint16_t>(Little16(raw + 24));
    // Sixteen bits are enough for a cluster number here, since FinishLayout refuses volumes with
    // 65525 clusters or more.
    entry.FirstCluster = Little16(raw + 26);
    entry.Size = Little16(raw + 28) | Little16(raw + 30) << 16;
}

// Reads the folder's next sector; false at the folder's end.
bool NextSector(FatVolume& volume, FatFolderCursor& cursor, bool& failed) {
    const FatLayout& layout = volume.Layout;
    uint32_t sector = 0;
    if (cursor.Root) {
        if (cursor.SectorIndex >= layout.RootSectors) {
            return false;
        }
        sector = layout.FirstRootSector + cursor.SectorIndex++;
    } else {
        // With 4 sectors a cluster, indexes 0 to 3 are read from this cluster and 4 moves on to
        // the next. ClustersLeft comes from FatCheckChain, so a chain that loops ends where the
        // check stopped.
        if (cursor.SectorIndex == layout.SectorsPerCluster) {
            uint32_t next = 0;
            if (cursor.ClustersLeft == 0 || !FatNextClusterOf(volume, cursor.Cluster, next)) {
                return false;
            }
            --cursor.ClustersLeft;
            cursor.Cluster = next;
            cursor.SectorIndex = 0;
        }
        sector = FatFirstSectorOf(volume, cursor.Cluster) + cursor.SectorIndex++;
    }
    FatSectorState state;
    if (!FatReadSectorOf(volume, sector, cursor.Sector, state)) {
        failed = true;
        return false;
    }
    // A lost sector is no failure: the result is still true, and FatNextFolderEntry passes over
    // its entries and goes on with the next sector.
    cursor.SectorGood = state == FatSectorState::Good;
    cursor.EntryIndex = 0;
    if (!cursor.SectorGood) {
        // The parts of a name on either side of a lost sector are not one name.
        ForgetLongName(cursor);
    }
    return true;
}

// `month` must be 1 to 12, which FatDecodeDateTime tests before it calls this.
int DaysIn(int year, int month) {
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : Days[month - 1];
}

} // namespace

// Trailing blanks are cut from base and extension separately, and the dot appears only when some
// extension is left: "README  " and "TXT" give README.TXT. At most 8 + 1 + 3 characters and the
// terminator fill the 13 bytes; the length returned leaves the terminator out.
size_t FatShortNameText(const FatEntry& entry, bool withCase, char (&text)[13]) {
    int baseLength = 8;
    while (baseLength > 0 && entry.ShortName[baseLength - 1] == ' ') {
        --baseLength;
    }
    int extensionLength = 3;
    while (extensionLength > 0 && entry.ShortName[8 + extensionLength - 1] == ' ') {
        --extensionLength;
    }
    const auto shown = [&](uint8_t byte, uint8_t flag) {
        const bool lower = withCase && (entry.CaseFlags & flag) != 0 && byte >= 'A' && byte <= 'Z';
        return static_cast<char>(lower ? byte + ('a' - 'A') : byte);
    };
    int at = 0;
    for (int i = 0; i < baseLength; ++i) {
        text[at++] = shown(entry.ShortName[i], 0x08);
    }
    if (extensionLength > 0) {
        text[at++] = '.';
        for (int i = 0; i < extensionLength; ++i) {
            text[at++] = shown(entry.ShortName[8 + i], 0x10);
        }
    }
    text[at] = '\0';
    return static_cast<size_t>(at);
}

// The fields are filled even when they make no real date, so look at Valid first. A date of 0 has
// month 0 and is not valid. Seconds are stored in steps of two: 29 means 58, while 30 gives 60 and
// fails.
FatDateTime FatDecodeDateTime(uint16_t date, uint16_t time) {
    FatDateTime when;
    when.Year = 1980 + (date >> 9);
    when.Month = (date >> 5) & 0x0F;
    when.Day = date & 0x1F;
    when.Hour = time >> 11;
    when.Minute = (time >> 5) & 0x3F;
    when.Second = (time & 0x1F) * 2;
    when.Valid = when.Month >= 1 && when.Month <= 12 && when.Day >= 1 &&
                 when.Day <= DaysIn(when.Year, when.Month) && when.Hour < 24 && when.Minute < 60 &&
                 when.Second < 60;
    return when;
}

void FatOpenRoot(const FatVolume& volume, FatFolderCursor& cursor) {
    cursor = FatFolderCursor{};
    cursor.Root = true;
    cursor.Ended = volume.Layout.RootSectors == 0;
}

// `check` must be FatCheckChain's result for this same first cluster. Its count includes that
// cluster, so a chain of 3 leaves 2 links to follow.
void FatOpenFolder(const FatChainCheck& check, uint32_t firstCluster, FatFolderCursor& cursor) {
    cursor = FatFolderCursor{};
    cursor.Cluster = firstCluster;
    cursor.ClustersLeft = check.Clusters > 0 ? check.Clusters - 1 : 0;
    cursor.Ended = check.Clusters == 0;
}

FatFolderStep FatNextFolderEntry(FatVolume& volume, FatFolderCursor& cursor, FatEntry& entry) {
    // Each pass takes one 32-byte entry. Long name parts collect in the cursor until their short
    // entry comes, so a name whose parts lie in two sectors is still put together. Once Ended is
    // set, further calls give End.
    for (;;) {
        if (cursor.Ended) {
            return FatFolderStep::End;
        }
        if (cursor.EntryIndex >= EntriesPerSector) {
            bool failed = false;
            if (!NextSector(volume, cursor, failed)) {
                cursor.Ended = true;
                return failed ? FatFolderStep::ReadFailed : FatFolderStep::End;
            }
            if (!cursor.SectorGood) {
                // Placed past the sector's 16 entries, so that the next pass reads another sector
                // instead of decoding lost bytes.
                cursor.EntryIndex = EntriesPerSector;
                continue;
            }
        }
        const uint8_t* raw = cursor.Sector + EntryBytes * cursor.EntryIndex++;
        if (raw[0] == 0x00) {
            // No entry has been used from here on.
            cursor.Ended = true;
            return FatFolderStep::End;
        }
        if (raw[0] == 0xE5) {
            // Parts before a deleted entry must not join a short entry after it.
            ForgetLongName(cursor);
            continue;
        }
        // This test comes before those on the first character because a part's first byte is its
        // number and flag, not a character.
        if ((raw[11] & 0x3F) == FatLongNamePart) {
            GatherLongNamePart(cursor, raw);
            continue;
        }
        // "." and "..", and names no system writes (a leading dot or blank): none is a file.
        if (raw[0] == '.' || raw[0] == ' ') {
            ForgetLongName(cursor);
            continue;
        }
        entry = FatEntry{};
        DecodeShortEntry(raw, entry);
        TakeLongName(cursor, raw, entry);
        ForgetLongName(cursor);
        return FatFolderStep::Entry;
    }
}

// ClaimedBy and Entries must start over together, as the marks in one are numbers given out by the
// other. The volume has to be open already: its layout and sector count are used here.
void FatStartTree(FatVolume& volume, FatTreeWalk& walk) {
    walk.Depth = 0;
    FatOpenRoot(volume, walk.Folders[0]);
    memset(volume.ClaimedBy, 0, sizeof volume.ClaimedBy);
    volume.Entries = 0;
    volume.SharedSectorsLeft = uint64_t{FatSharedBound} * volume.Source.Sectors;
}

FatTreeStep FatNextInTree(FatVolume& volume, FatTreeWalk& walk, FatTreeItem& item) {
    // The folders are walked depth first without recursion, Folders being a stack of cursors
    // indexed by Depth. A folder is returned before its contents; when they end, the parent goes
    // on from where its own cursor stood.
    for (;;) {
        switch (FatNextFolderEntry(volume, walk.Folders[walk.Depth], item.Entry)) {
        case FatFolderStep::ReadFailed:
            return FatTreeStep::ReadFailed;
        case FatFolderStep::End:
            if (walk.Depth == 0) {
                return FatTreeStep::End;
            }
            --walk.Depth;
            continue;
        case FatFolderStep::Entry:
            break;
        }
        const FatEntry& entry = item.Entry;
        item.Depth = walk.Depth;
        item.NotListed = FatNotListed::Listed;
        item.Check = FatChainCheck{};
        if ((entry.Attributes & FatVolumeLabel) != 0) {
            // A label counts in the root folder only. It gets no number and claims no clusters.
            if (walk.Depth == 0) {
                return FatTreeStep::Label;
            }
            continue;
        }
        const bool folder = FatIsFolder(entry);
        // Raised before use, so the first entry is 1 and 0 is left to mean an unclaimed cluster.
        item.Number = ++volume.Entries;
        if (!FatCheckChain(volume, entry.FirstCluster, folder, folder ? 0 : entry.Size, item.Number,
                           item.Check)) {
            return FatTreeStep::ReadFailed;
        }
        if (!folder) {
            return FatTreeStep::Entry;
        }
        // A folder's clusters are listed once: those another entry reached first are its.
        if (item.Check.Clusters == 0) {
            item.NotListed =
                item.Check.SharedFrom != 0 ? FatNotListed::SeenBefore : FatNotListed::NoClusters;
        } else if (walk.Depth == FatMostDepth) {
            item.NotListed = FatNotListed::TooDeep;
        } else {
            // item.Depth was set before this, so a folder carries its parent's level and its
            // contents one more.
            ++walk.Depth;
            FatOpenFolder(item.Check, entry.FirstCluster, walk.Folders[walk.Depth]);
        }
        return FatTreeStep::Entry;
    }
}
