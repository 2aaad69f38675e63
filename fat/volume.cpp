// The layout of a FAT volume, its allocation table and the chains of clusters through it.
#include "disk/boot.h"
#include "disk/floppy_formats.h"
#include "fat/fat.h"
#include "fat/volume_parts.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t Fat12Limit = 4085;  // fewer clusters than this: FAT12
constexpr uint32_t Fat16Limit = 65525; // fewer than this: FAT16; more is FAT32

uint32_t Little16(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8;
}

// Taking 1 away clears the lowest set bit and sets those below it, so 8 & 7 is 0 but 12 & 11 is 8.
// Zero would pass the bit test and is refused on its own.
bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// The bytes of one copy that the entries of clusters 0 to ClusterCount + 1 take.
uint32_t TableBytesNeeded(const FatLayout& layout) {
    // Clusters are numbered from 2, hence two more entries than clusters. A FAT12 entry takes a
    // byte and a half, rounded up at the end: 5 entries need 8 bytes. Type and ClusterCount must
    // be set before the call.
    const uint32_t entries = layout.ClusterCount + 2;
    return layout.Type == FatType::Fat12 ? (entries * 3 + 1) / 2 : entries * 2;
}

// Completes `layout` from its parameters; false with the reason when they make no FAT12 or FAT16
// layout.
bool FinishLayout(FatLayout& layout, char (&reason)[FatReasonBytes]) {
    // The checks stand in the order the arithmetic needs them: this one keeps zero out of the
    // division that gives ClusterCount.
    if (!IsPowerOfTwo(layout.SectorsPerCluster) || layout.SectorsPerCluster > 128) {
        snprintf(reason, sizeof reason, "the boot sector gives %u sectors a cluster",
                 layout.SectorsPerCluster);
        return false;
    }
    if (layout.ReservedSectors == 0) {
        snprintf(reason, sizeof reason, "the boot sector gives no reserved sector for itself");
        return false;
    }
    if (layout.FatCount == 0 || layout.FatCount > FatMostCopies) {
        snprintf(reason, sizeof reason, "the boot sector gives %u FATs", layout.FatCount);
        return false;
    }
    if (layout.RootEntries == 0 || layout.SectorsPerFat == 0) {
        snprintf(reason, sizeof reason,
                 "the boot sector describes FAT32 (no root folder area): only FAT12 and FAT16 "
                 "are read");
        return false;
    }
    // Rounded up to whole sectors: 224 entries of 32 bytes fill 14 sectors, and 20 entries, 640
    // bytes, take 2.
    layout.RootSectors = (layout.RootEntries * 32 + FatSectorBytes - 1) / FatSectorBytes;
    layout.FirstRootSector = layout.ReservedSectors + layout.FatCount * layout.SectorsPerFat;
    layout.FirstDataSector = layout.FirstRootSector + layout.RootSectors;
    // Tested before the subtraction below, which would wrap around if the data began past the end
    // of the disk.
    if (layout.FirstDataSector >= layout.TotalSectors) {
        snprintf(reason, sizeof reason,
                 "the boot sector's FATs and root folder (%u sectors) leave no room for data on "
                 "a disk of %u sectors",
                 layout.FirstDataSector, layout.TotalSectors);
        return false;
    }
    // Rounded down, so sectors at the end that fill no whole cluster belong to none. With 2880
    // sectors, data from sector 33 and one sector a cluster there are 2847 clusters.
    layout.ClusterCount = (layout.TotalSectors - layout.FirstDataSector) / layout.SectorsPerCluster;
    if (layout.ClusterCount == 0) {
        snprintf(reason, sizeof reason, "the boot sector leaves room for no cluster");
        return false;
    }
    if (layout.ClusterCount >= Fat16Limit) {
        snprintf(reason, sizeof reason,
                 "the boot sector describes %u clusters, a FAT32 file system: only FAT12 and "
                 "FAT16 are read",
                 layout.ClusterCount);
        return false;
    }
    // The number of clusters alone decides the type: 4084 make FAT12, 4085 make FAT16.
    layout.Type = layout.ClusterCount < Fat12Limit ? FatType::Fat12 : FatType::Fat16;
    // Without this check ReadTables would run past the end of one copy and take sectors of the
    // next copy, or of the root folder, as table entries.
    if (TableBytesNeeded(layout) > layout.SectorsPerFat * FatSectorBytes) {
        snprintf(reason, sizeof reason,
                 "the boot sector's FATs of %u sectors are too small for its %u clusters",
                 layout.SectorsPerFat, layout.ClusterCount);
        return false;
    }
    return true;
}

bool LayoutFromBoot(const uint8_t (&sector)[FatSectorBytes], FatLayout& layout,
                    char (&reason)[FatReasonBytes]) {
    const BootSectorFields boot = ParseBootSector(sector);
    // Sector buffers and table offsets throughout are counted in FatSectorBytes, so no other
    // sector size can be read.
    if (boot.BytesPerSector != FatSectorBytes) {
        snprintf(reason, sizeof reason, "the boot sector gives %u bytes a sector, not 512",
                 unsigned{boot.BytesPerSector});
        return false;
    }
    const uint32_t total = BootSectorCount(boot, sector);
    if (total == 0) {
        snprintf(reason, sizeof reason, "the boot sector gives no sector count");
        return false;
    }
    // `layout` may be left half filled when FinishLayout refuses it; its values count only when
    // the result is true.
    layout = FatLayout{};
    layout.TotalSectors = total;
    layout.SectorsPerCluster = boot.SectorsPerCluster;
    layout.ReservedSectors = boot.ReservedSectors;
    layout.FatCount = boot.FatCount;
    layout.RootEntries = boot.RootEntries;
    layout.SectorsPerFat = boot.SectorsPerFat;
    layout.Media = boot.MediaDescriptor;
    return FinishLayout(layout, reason);
}

void Tally(FatLoss& loss, FatSectorState state) {
    switch (state) {
    case FatSectorState::Good:
        break;
    case FatSectorState::Missing:
        ++loss.Missing;
        break;
    case FatSectorState::NotRead:
        ++loss.NotRead;
        break;
    case FatSectorState::Damaged:
        ++loss.Damaged;
        break;
    }
}

// Source.Read is called from here alone. False means that the reading itself failed and the caller
// has to stop; a lost sector gives true and a state other than Good. KnownStates holds the state
// plus 1, with 0 for a sector not asked for yet, so the test for more than 1 relies on Good having
// the value 0.
bool ReadSector(FatVolume& volume, uint32_t sector, uint8_t (&bytes)[FatSectorBytes],
                FatSectorState& state) {
    // A sector known lost is not asked for again: its bytes are never used, and on a failing
    // drive each asking may take seconds.
    if (sector < FatRememberedSectors && volume.KnownStates[sector] > 1) {
        memset(bytes, 0, sizeof bytes);
        state = static_cast<FatSectorState>(volume.KnownStates[sector] - 1);
        return true;
    }
    // A layout may describe more sectors than the source has. Those past its end count as Missing,
    // not as a failure, so the rest of such a disk can still be read.
    if (sector >= volume.Source.Sectors) {
        memset(bytes, 0, sizeof bytes);
        state = FatSectorState::Missing;
    } else if (!volume.Source.Read(volume.Source.Context, sector, bytes, state)) {
        return false;
    }
    if (sector < FatRememberedSectors) {
        volume.KnownStates[sector] = static_cast<uint8_t>(1 + static_cast<uint8_t>(state));
    }
    return true;
}

// A lost boot sector leaves the floppy format of the disk's size: its layout is taken when a FAT
// copy starts with that format's media byte, as every FAT does.
bool LayoutFromFloppyFormat(FatVolume& volume, bool& found) {
    // The two results are separate: returning false means a read failed, while true with `found`
    // false means that no floppy format fits.
    found = false;
    const FloppyFormat* floppy = FloppyFormatOfCount(volume.Source.Sectors);
    if (floppy == nullptr || !HasFatLayout(*floppy)) {
        return true;
    }
    FatLayout layout;
    layout.TotalSectors = static_cast<uint32_t>(floppy->TotalSectors);
    layout.SectorsPerCluster = floppy->Fat.SectorsPerCluster;
    layout.ReservedSectors = FloppyReservedSectors;
    layout.FatCount = FloppyFatCopies;
    layout.RootEntries = floppy->Fat.RootEntries;
    layout.SectorsPerFat = floppy->Fat.SectorsPerFat;
    layout.Media = floppy->Fat.Media;
    // FinishLayout's reason is dropped here, so that the caller's reason, which tells what was
    // wrong with the boot sector, stays as it is.
    char unused[FatReasonBytes];
    if (!FinishLayout(layout, unused)) {
        return true;
    }
    // The first sector of each copy is tried until one fits, so one copy with a good start is
    // enough. The three bytes compared are the table's entries 0 and 1, which belong to no
    // cluster.
    for (uint32_t copy = 0; copy < layout.FatCount && !found; ++copy) {
        FatSectorState state;
        if (!ReadSector(volume, layout.ReservedSectors + copy * layout.SectorsPerFat,
                        volume.Scratch, state)) {
            return false;
        }
        found = state == FatSectorState::Good && volume.Scratch[0] == layout.Media &&
                volume.Scratch[1] == 0xFF && volume.Scratch[2] == 0xFF;
    }
    // The volume's layout is replaced only on a match.
    if (found) {
        volume.Layout = layout;
        volume.FloppyFormat = floppy->Name;
    }
    return true;
}

// The floppy format whose freshly formatted layout this is, if any.
const char* FloppyFormatOfLayout(const FatLayout& layout) {
    // The sector count picks the format and the other parameters must then agree. The media byte
    // is not compared, so a different one does not prevent a match.
    const FloppyFormat* floppy = FloppyFormatOfCount(layout.TotalSectors);
    if (floppy == nullptr || !HasFatLayout(*floppy) ||
        floppy->Fat.SectorsPerCluster != layout.SectorsPerCluster ||
        floppy->Fat.RootEntries != layout.RootEntries ||
        floppy->Fat.SectorsPerFat != layout.SectorsPerFat ||
        layout.ReservedSectors != FloppyReservedSectors || layout.FatCount != FloppyFatCopies) {
        return nullptr;
    }
    return floppy->Name;
}

// A file system that is not FAT: named where its own mark says which it is.
void NameOtherFileSystem(FatVolume& volume, char (&reason)[FatReasonBytes]) {
    // The ext2, ext3 and ext4 superblock starts at byte 1024; its magic number is at byte 56.
    FatSectorState state;
    // With 512-byte sectors, byte 1024 is the start of sector 2. If that read fails, `reason`
    // keeps its earlier text and the volume is reported as not FAT either way.
    if (volume.Source.Sectors > 2 && ReadSector(volume, 2, volume.Scratch, state) &&
        state == FatSectorState::Good && Little16(volume.Scratch + 56) == 0xEF53) {
        snprintf(reason, sizeof reason, "an ext2/ext3/ext4 file system, not FAT");
    }
}

bool ReadTables(FatVolume& volume) {
    const FatLayout& layout = volume.Layout;
    // Only the sectors that hold entries of existing clusters are read, even when the boot sector
    // gives each copy more.
    volume.TableSectors = (TableBytesNeeded(layout) + FatSectorBytes - 1) / FatSectorBytes;
    memset(volume.Table, 0, sizeof volume.Table);
    for (uint32_t index = 0; index < volume.TableSectors; ++index) {
        bool taken = false;
        // The first good copy of each sector is taken, so the copies fill each other's gaps: a
        // sector lost in copy 0 comes from copy 1. The loop goes on after one is taken because
        // CopyLoss counts the losses of every copy.
        for (uint32_t copy = 0; copy < layout.FatCount; ++copy) {
            FatSectorState state;
            const uint32_t sector = layout.ReservedSectors + copy * layout.SectorsPerFat + index;
            if (!ReadSector(volume, sector, volume.Scratch, state)) {
                return false;
            }
            Tally(volume.CopyLoss[copy], state);
            if (state == FatSectorState::Good && !taken) {
                memcpy(volume.Table + index * FatSectorBytes, volume.Scratch, FatSectorBytes);
                taken = true;
            }
        }
        // A sector lost in all copies stays zero in Table, which would read as free clusters. This
        // flag makes LinkOf answer Lost instead.
        volume.TableSectorLost[index] = !taken;
        volume.TableSectorsLost += taken ? 0 : 1;
    }
    return true;
}

bool ValidCluster(const FatVolume& volume, uint32_t cluster) {
    // With 2847 clusters the valid numbers are 2 to 2848.
    return cluster >= 2 && cluster < volume.Layout.ClusterCount + 2;
}

// What a table entry says about the way on; Next alone leads to another cluster. Outside is a
// number that is no cluster of this volume, such as 1. Lost is not a stored value: it stands for
// an entry whose table sector was good in no copy.
enum class Link : uint8_t { Next, End, Free, Bad, Outside, Lost };

// The link that `cluster` (a valid one) holds.
Link LinkOf(const FatVolume& volume, uint32_t cluster, uint32_t& next) {
    const bool twelve = volume.Layout.Type == FatType::Fat12;
    // Two FAT12 entries share three bytes. Cluster 4 starts at byte 6 and takes the lower 12 bits
    // of the two bytes read there; cluster 5 starts at byte 7 and takes the upper 12.
    const uint32_t offset = twelve ? cluster + cluster / 2 : cluster * 2;
    // A FAT12 entry can cross from one sector into the next: that of cluster 341 lies in bytes 511
    // and 512. Both sectors must have been read for the value to mean anything.
    if (volume.TableSectorLost[offset / FatSectorBytes] ||
        volume.TableSectorLost[(offset + 1) / FatSectorBytes]) {
        return Link::Lost;
    }
    uint32_t value = Little16(volume.Table + offset);
    if (twelve) {
        value = (cluster & 1) != 0 ? value >> 4 : value & 0x0FFF;
    }
    // Handed out for marks and bad numbers too, so that FatCheckChain can report the value it
    // found. For Lost, `next` is left as it was.
    next = value;
    // The marks cannot be mistaken for clusters: the highest FAT12 cluster number is 4085 (0xFF5)
    // and the highest FAT16 one 65525 (0xFFF5).
    const uint32_t bad = twelve ? 0xFF7 : 0xFFF7;
    if (value == 0) {
        return Link::Free;
    }
    if (value == bad) {
        return Link::Bad;
    }
    if (value > bad) {
        return Link::End;
    }
    return ValidCluster(volume, value) ? Link::Next : Link::Outside;
}

uint32_t FirstSectorOf(const FatVolume& volume, uint32_t cluster) {
    // `cluster` must be at least 2, or the subtraction wraps. With data from sector 33 and 4
    // sectors a cluster, cluster 5 starts at sector 45.
    return volume.Layout.FirstDataSector + (cluster - 2) * volume.Layout.SectorsPerCluster;
}

// A new mark for the clusters a walk along a chain passes.
uint32_t StartWalk(FatVolume& volume) {
    // PassedBy holds, for each cluster, the number of the last walk that passed it, so a new
    // number makes all older marks void without clearing the array. It is cleared only when the
    // counter wraps to 0, since old marks could then match numbers given out again.
    if (++volume.Walks == 0) {
        memset(volume.PassedBy, 0, sizeof volume.PassedBy);
        volume.Walks = 1;
    }
    return volume.Walks;
}

} // namespace

bool FatStateOf(FatVolume& volume, uint32_t sector, FatSectorState& state) {
    // A known state is answered without reading, which keeps it cheap to check chains over sectors
    // seen before. Otherwise the sector is read into Scratch, so a caller must not keep data there
    // across this call.
    if (sector < FatRememberedSectors && volume.KnownStates[sector] != 0) {
        state = static_cast<FatSectorState>(volume.KnownStates[sector] - 1);
        return true;
    }
    return ReadSector(volume, sector, volume.Scratch, state);
}

FatOpening FatOpenVolume(FatVolume& volume, const FatSectorSource& source,
                         char (&reason)[FatReasonBytes]) {
    // The working storage is large: only what a reading depends on is reset.
    volume.Source = source;
    volume.Layout = FatLayout{};
    volume.FloppyFormat = nullptr;
    volume.HasSerial = false;
    volume.Serial = 0;
    memset(volume.Oem, ' ', sizeof volume.Oem);
    memset(volume.BootLabel, ' ', sizeof volume.BootLabel);
    volume.TableSectors = 0;
    volume.TableSectorsLost = 0;
    for (FatLoss& loss : volume.CopyLoss) {
        loss = FatLoss{};
    }
    volume.RootLoss = FatLoss{};
    // States belong to one source. They are cleared before the first ReadSector below, which would
    // otherwise take another disk's lost sectors for this one's. The claims on clusters are not
    // reset here but in FatStartTree.
    memset(volume.KnownStates, 0, sizeof volume.KnownStates);
    memset(volume.TableSectorLost, 0, sizeof volume.TableSectorLost);
    reason[0] = '\0';

    uint8_t boot[FatSectorBytes];
    // As the first read after the states were cleared, this gets even a damaged sector's bytes
    // from the source. Asking ReadSector again would give zeros.
    if (!ReadSector(volume, 0, boot, volume.BootState)) {
        return FatOpening::ReadFailed;
    }
    bool laidOut = false;
    // A damaged boot sector may still hold a usable layout, so it goes through the same checks;
    // LayoutFrom then records where the layout came from.
    if (volume.BootState == FatSectorState::Good || volume.BootState == FatSectorState::Damaged) {
        laidOut = LayoutFromBoot(boot, volume.Layout, reason);
    } else {
        snprintf(reason, sizeof reason, "the boot sector is %s",
                 volume.BootState == FatSectorState::Missing ? "missing" : "not read");
    }
    if (laidOut) {
        volume.LayoutFrom = volume.BootState == FatSectorState::Good
                                ? FatLayoutSource::BootSector
                                : FatLayoutSource::DamagedBootSector;
        volume.FloppyFormat = FloppyFormatOfLayout(volume.Layout);
        memcpy(volume.Oem, ParseBootSector(boot).OemName.Chars, sizeof volume.Oem);
        const ExtendedBootFields extended = ParseExtendedBoot(boot);
        if (extended.Present) {
            volume.HasSerial = true;
            volume.Serial = extended.Serial;
            memcpy(volume.BootLabel, extended.Label, sizeof volume.BootLabel);
        }
    } else {
        // `laidOut` is false here and becomes true if the floppy format fits. `reason` still tells
        // why the boot sector was not used, even when the volume opens this way.
        if (!LayoutFromFloppyFormat(volume, laidOut)) {
            return FatOpening::ReadFailed;
        }
        if (!laidOut) {
            NameOtherFileSystem(volume, reason);
            return FatOpening::NotFat;
        }
        volume.LayoutFrom = FatLayoutSource::FloppyFormat;
    }
    if (!ReadTables(volume)) {
        return FatOpening::ReadFailed;
    }
    // The root folder's sectors are asked for now, so RootLoss is complete before any folder is
    // walked.
    for (uint32_t index = 0; index < volume.Layout.RootSectors; ++index) {
        FatSectorState state;
        if (!FatStateOf(volume, volume.Layout.FirstRootSector + index, state)) {
            return FatOpening::ReadFailed;
        }
        Tally(volume.RootLoss, state);
    }
    return FatOpening::Opened;
}

bool FatCheckChain(FatVolume& volume, uint32_t firstCluster, bool folder, uint32_t size,
                   uint32_t claim, FatChainCheck& check) {
    // The chain is followed from its first cluster, and `check` collects the clusters reached, the
    // sectors lost and the fault that ended the walk. A broken chain is still a true result; false
    // means a read failed. A file's walk ends once its size is covered, a folder's, which has no
    // size, at the end of its chain or at a fault. With a claim of 0 nothing is claimed and
    // sharing is not looked for.
    check = FatChainCheck{};
    const uint32_t perCluster = volume.Layout.SectorsPerCluster;
    // Rounded up, so 1025 bytes need 3 sectors. The sum is made in 64 bits because a size close to
    // 4 GB plus 511 would wrap in 32.
    const uint32_t needed = folder ? 0 : static_cast<uint32_t>((uint64_t{size} + 511) / 512);
    // An empty file normally has no cluster. One that does have a first cluster goes through the
    // walk, needing 0 sectors but counting that cluster.
    if (!folder && size == 0 && firstCluster == 0) {
        return true;
    }
    check.Sectors = needed;
    check.FaultCluster = firstCluster;
    if (firstCluster == 0) {
        check.Fault = FatChainFault::NoClusters;
        check.Lost.Unreachable = needed;
        return true;
    }
    if (!ValidCluster(volume, firstCluster)) {
        check.Fault = FatChainFault::OutsideDisk;
        check.FaultLink = firstCluster;
        check.Lost.Unreachable = needed;
        return true;
    }
    const uint32_t walk = StartWalk(volume);
    uint32_t counted = 0; // sectors of the data found
    uint32_t cluster = firstCluster;
    uint32_t previous = 0;
    for (;;) {
        // Only sectors that hold data are looked at: a file of 5 sectors in clusters of 4 takes 4
        // and then 1, so a loss in the unused rest of its last cluster is not counted against it.
        const uint32_t take =
            folder ? perCluster : (needed - counted < perCluster ? needed - counted : perCluster);
        const uint32_t owner = volume.ClaimedBy[cluster];
        // Finding its own claim is not sharing, so the same entry can be checked again under the
        // same number.
        if (claim != 0 && owner != 0 && owner != claim) {
            if (check.SharedFrom == 0) {
                check.SharedFrom = cluster;
                check.SharedWith = owner;
            }
            // What a folder's clusters hold from here on is listed with the entry that reached
            // them first; a file's data is its own, however many files claim it, within the bound.
            if (folder || volume.SharedSectorsLeft < take) {
                // `previous` is 0 only on the first cluster. Clusters then stays 0 with SharedFrom
                // set, which FatNextInTree turns into SeenBefore.
                if (folder && previous == 0) {
                    break; // no cluster of its own: not listed again
                }
                check.Fault = folder ? FatChainFault::IntoAnother : FatChainFault::PastBound;
                check.FaultCluster = previous;
                check.FaultLink = cluster;
                break;
            }
            // The allowance is one for the whole walk of the tree. It limits the work when many
            // files claim the same long chain. The cluster stays with its first owner.
            volume.SharedSectorsLeft -= take;
            check.SharedSectors += take;
        } else if (claim != 0) {
            volume.ClaimedBy[cluster] = claim;
        }
        // Marked before its link is followed, so that a cluster linking to itself is also found to
        // loop.
        volume.PassedBy[cluster] = walk;
        const uint32_t first = FirstSectorOf(volume, cluster);
        for (uint32_t k = 0; k < take; ++k) {
            FatSectorState state;
            if (!FatStateOf(volume, first + k, state)) {
                return false;
            }
            Tally(check.Lost, state);
        }
        counted += take;
        ++check.Clusters;
        uint32_t next = 0;
        const Link link = LinkOf(volume, cluster, next);
        const bool covered = !folder && counted == needed;
        if (link == Link::End) {
            if (!covered && !folder) {
                check.Fault = FatChainFault::EndsEarly;
                check.FaultCluster = cluster;
                check.FaultLink = next;
            }
            break;
        }
        if (covered) {
            // The data is all there; a link that goes on is an inconsistency, not a loss.
            if (link != Link::Lost) {
                check.Fault = FatChainFault::Longer;
                check.FaultCluster = cluster;
                check.FaultLink = next;
            }
            break;
        }
        check.FaultCluster = cluster;
        check.FaultLink = next;
        if (link == Link::Lost) {
            check.Fault = FatChainFault::TableLost;
            break;
        }
        if (link == Link::Free) {
            check.Fault = FatChainFault::FreeCluster;
            break;
        }
        if (link == Link::Bad) {
            check.Fault = FatChainFault::BadCluster;
            break;
        }
        if (link == Link::Outside) {
            check.Fault = FatChainFault::OutsideDisk;
            break;
        }
        // LinkOf gave Next, so `next` is a valid cluster and a valid index. As each cluster passed
        // is marked, the walk cannot go on for more steps than there are clusters.
        if (volume.PassedBy[next] == walk) {
            check.Fault = FatChainFault::Loops;
            break;
        }
        previous = cluster;
        cluster = next;
    }
    // A folder's size is what the walk found. For a file, the sectors not reached are Unreachable:
    // 10 needed and 4 found leave 6. When the bound stopped the walk they count as NotFollowed
    // instead, since nothing shows them to be lost.
    if (folder) {
        check.Sectors = counted;
    } else if (check.Fault == FatChainFault::PastBound) {
        check.NotFollowed = needed - counted;
    } else {
        check.Lost.Unreachable = needed - counted;
    }
    // Both fields were filled along the way, before it was known whether a fault would follow, so
    // they are cleared when there was none.
    check.FaultCluster = check.Fault == FatChainFault::None ? 0 : check.FaultCluster;
    check.FaultLink = check.Fault == FatChainFault::None ? 0 : check.FaultLink;
    return true;
}

void FatOpenFile(const FatEntry& entry, const FatChainCheck& check, FatFileCursor& cursor) {
    FatOpenChain(entry.FirstCluster, entry.Size, check, cursor);
}

void FatOpenChain(uint32_t firstCluster, uint32_t size, const FatChainCheck& check,
                  FatFileCursor& cursor) {
    // `check` must be FatCheckChain's result for this first cluster and size. If it reached no
    // cluster, Reachable is false and the whole file is handed out as zeros.
    cursor = FatFileCursor{};
    cursor.BytesLeft = size;
    cursor.Cluster = firstCluster;
    cursor.Reachable = check.Clusters > 0;
    cursor.ClustersLeft = check.Clusters > 0 ? check.Clusters - 1 : 0;
}

FatFileStep FatReadFileSector(FatVolume& volume, FatFileCursor& cursor,
                              uint8_t (&bytes)[FatSectorBytes], uint32_t& length, bool& good) {
    if (cursor.BytesLeft == 0) {
        return FatFileStep::End;
    }
    // 1000 bytes come as 512 and then 488. BytesLeft alone decides when the file ends, so after a
    // break in the chain the rest still comes, as zeros with `good` false, and the offsets of
    // later data keep their place.
    length = cursor.BytesLeft < FatSectorBytes ? cursor.BytesLeft : FatSectorBytes;
    cursor.BytesLeft -= length;
    good = false;
    if (!cursor.Reachable) {
        memset(bytes, 0, sizeof bytes);
        return FatFileStep::Data;
    }
    FatSectorState state;
    if (!ReadSector(volume, FirstSectorOf(volume, cursor.Cluster) + cursor.SectorInCluster, bytes,
                    state)) {
        return FatFileStep::ReadFailed;
    }
    good = state == FatSectorState::Good;
    if (!good) {
        memset(bytes, 0, sizeof bytes);
    }
    if (++cursor.SectorInCluster == volume.Layout.SectorsPerCluster) {
        cursor.SectorInCluster = 0;
        uint32_t next = 0;
        // The check followed these links without fault; the table has not changed since.
        if (cursor.ClustersLeft > 0 && LinkOf(volume, cursor.Cluster, next) == Link::Next) {
            --cursor.ClustersLeft;
            cursor.Cluster = next;
        } else {
            // After the last cluster of a whole file BytesLeft is 0, so this has an effect only
            // when data is missing.
            cursor.Reachable = false;
        }
    }
    return FatFileStep::Data;
}

bool FatNextClusterOf(const FatVolume& volume, uint32_t cluster, uint32_t& next) {
    // `next` is a cluster to go to only when the result is true; otherwise it may hold an end mark
    // or another raw value.
    return LinkOf(volume, cluster, next) == Link::Next;
}

uint32_t FatFirstSectorOf(const FatVolume& volume, uint32_t cluster) {
    return FirstSectorOf(volume, cluster);
}

bool FatReadSectorOf(FatVolume& volume, uint32_t sector, uint8_t (&bytes)[FatSectorBytes],
                     FatSectorState& state) {
    return ReadSector(volume, sector, bytes, state);
}

uint32_t FatChainClusters(const FatVolume& volume, uint32_t firstCluster,
                          const FatChainCheck& check, uint32_t* clusters, uint32_t capacity) {
    // At most `capacity` clusters are written, in chain order. A result below check.Clusters
    // because of it means that the list was cut short.
    uint32_t count = 0;
    uint32_t cluster = firstCluster;
    // The check followed these links without fault; the table has not changed since.
    while (count < check.Clusters && count < capacity && ValidCluster(volume, cluster)) {
        clusters[count++] = cluster;
        uint32_t next = 0;
        // The link of the last counted cluster is not followed, as it may be the very one the
        // check found at fault.
        if (count == check.Clusters || LinkOf(volume, cluster, next) != Link::Next) {
            break;
        }
        cluster = next;
    }
    return count;
}

uint32_t FatClusterSector(const FatVolume& volume, uint32_t cluster) {
    return FirstSectorOf(volume, cluster);
}
