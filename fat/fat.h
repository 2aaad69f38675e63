#pragma once
// A reader of the FAT12 and FAT16 file systems that floppy disks (and small hard disks) carry: the
// boot sector's layout, the allocation tables, the folders with their long names, and the clusters
// of every file. It reaches the disk only through FatSectorSource, one 512-byte sector at a time,
// so that it reads a QIV image, a drive or a test's bytes alike; it does no I/O of its own and
// never allocates. Every sector it is given may be missing, not read or damaged, and every value
// it reads may be garbage: indexes are checked, chains are followed with a mark on each cluster
// passed, each cluster belongs to the first entry whose chain reaches it, and folders nest only so
// deep: the work of a walk through the tree grows with the disk, not with what its folders claim.
#include <cstddef>
#include <cstdint>

constexpr uint32_t FatSectorBytes = 512;

// What the source knows of a sector. Only a good sector's bytes are trusted: the reader treats
// the other three alike (lost), but says which they were.
enum class FatSectorState : uint8_t {
    Good,    // read, its checksum right
    Missing, // past the end of what was copied
    NotRead, // a placeholder: the drive never gave it
    Damaged, // its bytes do not match their checksum
};

// Fills `bytes` with sector `sector` and sets `state`; the bytes of a sector that is not good are
// not looked at. False when the read itself failed (the source reports why), which ends whatever
// the reader was doing.
using FatReadSector = bool (*)(void* context, uint32_t sector, uint8_t (&bytes)[FatSectorBytes],
                               FatSectorState& state);

struct FatSectorSource {
    FatReadSector Read = nullptr;
    void* Context = nullptr;
    uint32_t Sectors = 0; // what the source holds; a file system may claim more
};

// Lost sectors, by what became of them.
struct FatLoss {
    uint32_t Missing = 0;
    uint32_t NotRead = 0;
    uint32_t Damaged = 0;
    uint32_t Unreachable = 0; // a file's sectors past a break in its chain: where they are is lost
};

inline uint32_t FatLostSectors(const FatLoss& loss) {
    return loss.Missing + loss.NotRead + loss.Damaged + loss.Unreachable;
}

enum class FatType : uint8_t { Fat12, Fat16 };

// Where the layout came from.
enum class FatLayoutSource : uint8_t {
    BootSector,        // a good boot sector
    DamagedBootSector, // a damaged boot sector whose parameters still make a FAT layout
    FloppyFormat,      // no usable boot sector: the standard layout of the disk's floppy format,
                       // confirmed by the media byte at the start of a FAT copy
};

struct FatLayout {
    FatType Type = FatType::Fat12;
    uint32_t TotalSectors = 0;
    uint32_t SectorsPerCluster = 0;
    uint32_t ReservedSectors = 0; // the first FAT copy starts here
    uint32_t FatCount = 0;
    uint32_t SectorsPerFat = 0;
    uint32_t RootEntries = 0;
    uint32_t FirstRootSector = 0;
    uint32_t RootSectors = 0;
    uint32_t FirstDataSector = 0; // cluster 2's first sector
    uint32_t ClusterCount = 0;    // clusters 2 to ClusterCount + 1 hold data
    uint8_t Media = 0;
};

constexpr uint32_t FatMostCopies = 16;
// A FAT16 table of 65536 two-byte entries; the sectors of a copy past those are never used.
constexpr uint32_t FatMostTableSectors = 256;
constexpr uint32_t FatMostClusters = 65536;
// Sector states are remembered for this many sectors: every image and floppy, and disks to 64 MB.
constexpr uint32_t FatRememberedSectors = 131072;
constexpr size_t FatReasonBytes = 200;
constexpr size_t FatOemBytes = 8;
constexpr size_t FatLabelBytes = 11;
// Files whose chains cross (cross-linked) are followed through clusters that other entries
// claimed for at most this many times the disk's sectors, all of them together: beyond, a hostile
// disk's files would be its whole size over and over.
constexpr uint32_t FatSharedBound = 4;

struct FatVolume {
    FatSectorSource Source;
    FatLayout Layout;
    FatLayoutSource LayoutFrom = FatLayoutSource::BootSector;
    const char* FloppyFormat = nullptr; // the standard format whose layout the disk has, if any

    FatSectorState BootState = FatSectorState::Good;
    // From the boot sector, when it was used (LayoutFrom is not FloppyFormat).
    uint8_t Oem[FatOemBytes] = {};
    bool HasSerial = false; // the extended boot record (signature 0x29) is there
    uint32_t Serial = 0;
    uint8_t BootLabel[FatLabelBytes] = {};

    // Of each FAT copy, the sectors the clusters' entries take, lost; and the table sectors no
    // copy holds good, whose entries are unknown.
    uint32_t TableSectors = 0;
    FatLoss CopyLoss[FatMostCopies];
    uint32_t TableSectorsLost = 0;
    FatLoss RootLoss; // the root folder's sectors

    // Working storage.
    uint8_t Table[FatMostTableSectors * FatSectorBytes + 2] = {}; // the FAT, good copies first
    bool TableSectorLost[FatMostTableSectors] = {};
    // Of each cluster, the number of the tree's entry whose chain reached it first; 0: none yet.
    uint32_t ClaimedBy[FatMostClusters] = {};
    // Of each cluster, the walk along a chain that last passed it: a chain that comes back to a
    // cluster its own walk passed loops.
    uint32_t PassedBy[FatMostClusters] = {};
    uint32_t Walks = 0;
    uint32_t Entries = 0;                           // entries of the tree numbered so far
    uint64_t SharedSectorsLeft = 0;                 // of FatSharedBound times the disk's sectors
    uint8_t KnownStates[FatRememberedSectors] = {}; // 0: not asked yet; else 1 + FatSectorState
    uint8_t Scratch[FatSectorBytes] = {};
};

enum class FatOpening : uint8_t {
    Opened,
    NotFat,     // no FAT12 or FAT16 file system: `reason` says why
    ReadFailed, // the source failed
};

// Reads the boot sector (or, when it is lost, takes a floppy format's layout), every FAT copy and
// the root folder's sector states.
FatOpening FatOpenVolume(FatVolume& volume, const FatSectorSource& source,
                         char (&reason)[FatReasonBytes]);

// The state of a sector, read once and then remembered.
bool FatStateOf(FatVolume& volume, uint32_t sector, FatSectorState& state);

// What stops a chain of clusters from being followed.
enum class FatChainFault : uint8_t {
    None,
    NoClusters,  // a file with a size but no first cluster, or a folder without one
    OutsideDisk, // a cluster number no cluster of this disk has
    FreeCluster, // a link to a cluster the FAT calls free
    BadCluster,  // a link to a cluster the FAT marks bad
    Loops,       // a link back to a cluster already in the chain
    EndsEarly,   // the chain ends before the file's size is covered
    TableLost,   // a link in a FAT sector that no copy holds good
    Longer,      // the chain goes on past what the size needs: nothing is lost
    IntoAnother, // a folder's chain goes on into clusters another entry reached first: what they
                 // hold is that entry's, listed once
    PastBound,   // a file's chain crosses others' further than FatSharedBound allows: the rest of
                 // it is not followed (NotFollowed)
};

struct FatChainCheck {
    uint32_t Sectors = 0;  // the sectors the data takes: a file's by its size, a folder's chain
    uint32_t Clusters = 0; // followed without fault; at most these may be read
    FatLoss Lost;
    FatChainFault Fault = FatChainFault::None;
    uint32_t FaultCluster = 0; // the cluster whose link is at fault (the first for NoClusters)
    uint32_t FaultLink = 0;    // the link it holds
    // Cross-linked: the first cluster of the chain that another entry's chain reached first, and
    // that entry's number (0: none); the sectors followed in such clusters; and, past the bound,
    // the sectors of the size not followed at all (neither lost nor known).
    uint32_t SharedFrom = 0;
    uint32_t SharedWith = 0;
    uint32_t SharedSectors = 0;
    uint32_t NotFollowed = 0;
};

// Follows the chain from `firstCluster`: a folder's to its end, a file's as far as `size` needs,
// and counts the states of the sectors that hold the data. An entry of the tree (`claim`, its
// number) claims each cluster no other entry reached first; a folder's chain stops at one that
// another did (IntoAnother, or no cluster at all), a file's goes on through it within the volume's
// bound (PastBound beyond). With `claim` 0 the chain is followed whole, claiming nothing.
bool FatCheckChain(FatVolume& volume, uint32_t firstCluster, bool folder, uint32_t size,
                   uint32_t claim, FatChainCheck& check);

// The clusters the check followed, in the order of the chain from `firstCluster`, into `clusters`
// (at most `capacity`, and at most check.Clusters); how many were written. Where each lies on the
// disk is FatClusterSector's.
uint32_t FatChainClusters(const FatVolume& volume, uint32_t firstCluster,
                          const FatChainCheck& check, uint32_t* clusters, uint32_t capacity);
// The first sector of a cluster of the data area.
uint32_t FatClusterSector(const FatVolume& volume, uint32_t cluster);

constexpr uint8_t FatReadOnly = 0x01;
constexpr uint8_t FatHidden = 0x02;
constexpr uint8_t FatSystem = 0x04;
constexpr uint8_t FatVolumeLabel = 0x08;
constexpr uint8_t FatFolder = 0x10;
constexpr uint8_t FatArchive = 0x20;
constexpr uint8_t FatLongNamePart = 0x0F;
constexpr uint32_t FatLongNameUnits = 255;

struct FatEntry {
    uint8_t ShortName[11] = {}; // as stored, a leading 0x05 given back as the 0xE5 it stands for
    uint8_t CaseFlags = 0;      // 0x08: base shown in lower case, 0x10: extension too
    uint16_t LongName[FatLongNameUnits] = {}; // UTF-16, as Windows 95 and later wrote it
    uint32_t LongLength = 0; // 0 when there is none, or none that belongs to this entry
    uint8_t Attributes = 0;
    uint16_t WriteTime = 0;
    uint16_t WriteDate = 0;
    uint16_t CreateTime = 0;
    uint16_t CreateDate = 0;
    uint16_t AccessDate = 0;
    uint32_t FirstCluster = 0;
    uint32_t Size = 0;
};

inline bool FatIsFolder(const FatEntry& entry) {
    return (entry.Attributes & FatFolder) != 0;
}

// "NAME.EXT", NUL-terminated, in the bytes of the disk's code page; `withCase` applies the case
// flags. The text is empty when the name is. Gives its length: a damaged name may hold a NUL.
size_t FatShortNameText(const FatEntry& entry, bool withCase, char (&text)[13]);

struct FatDateTime {
    int Year = 1980, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    bool Valid = false; // a real date and time of day
};

FatDateTime FatDecodeDateTime(uint16_t date, uint16_t time);

// The entries of one folder, read a sector at a time. Lost sectors are passed over (their entries
// are unknown); a long name is kept only when its parts are whole, in order, and their checksum
// is that of the short entry that follows them.
struct FatFolderCursor {
    bool Root = false;
    uint32_t Cluster = 0;      // the cluster being read
    uint32_t ClustersLeft = 0; // of those the chain check found, after this one
    uint32_t SectorIndex = 0;  // in the root area, or in the cluster
    uint32_t EntryIndex = 16;  // in Sector; 16: read the next sector
    bool SectorGood = false;
    bool Ended = false;
    uint8_t Sector[FatSectorBytes] = {};
    uint16_t Long[20 * 13] = {};
    uint32_t LongParts = 0;    // parts the name being gathered has
    uint32_t LongExpected = 0; // the part number that must come next; 0: none being gathered
    uint8_t LongChecksum = 0;
};

void FatOpenRoot(const FatVolume& volume, FatFolderCursor& cursor);
void FatOpenFolder(const FatChainCheck& check, uint32_t firstCluster, FatFolderCursor& cursor);

enum class FatFolderStep : uint8_t { Entry, End, ReadFailed };

// The next entry in use: not free or deleted, not a long-name part, not "." or "..".
FatFolderStep FatNextFolderEntry(FatVolume& volume, FatFolderCursor& cursor, FatEntry& entry);

constexpr int FatMostDepth = 32; // folders inside folders; DOS paths end well before

// Why a folder's entries are not listed.
enum class FatNotListed : uint8_t {
    Listed,
    NoClusters, // it has no first cluster of this disk
    SeenBefore, // its first cluster is another entry's (Check.SharedWith): a folder listed before,
                // a loop, two names for one, or a file's data
    TooDeep,    // nested deeper than FatMostDepth
};

struct FatTreeItem {
    uint32_t Number = 0; // from 1, in the order of the walk: what Check.SharedWith names
    int Depth = 0;       // 0: in the root folder
    FatEntry Entry;
    FatChainCheck Check;
    FatNotListed NotListed = FatNotListed::Listed; // for a folder
};

// Every folder, depth first, each folder given before its entries.
struct FatTreeWalk {
    int Depth = 0;
    FatFolderCursor Folders[FatMostDepth + 1];
};

void FatStartTree(FatVolume& volume, FatTreeWalk& walk);

enum class FatTreeStep : uint8_t {
    Entry,
    Label, // the volume label of the root folder
    End,
    ReadFailed,
};

FatTreeStep FatNextInTree(FatVolume& volume, FatTreeWalk& walk, FatTreeItem& item);

// A file's data, a sector at a time, over the clusters its check found; where those end before the
// size does, or a sector is lost, the bytes are zeros.
struct FatFileCursor {
    uint32_t Cluster = 0;
    uint32_t ClustersLeft = 0; // after this one
    uint32_t SectorInCluster = 0;
    uint32_t BytesLeft = 0;
    bool Reachable = false; // Cluster holds the next sector
};

void FatOpenFile(const FatEntry& entry, const FatChainCheck& check, FatFileCursor& cursor);
// The same for a file known by its first cluster and size alone.
void FatOpenChain(uint32_t firstCluster, uint32_t size, const FatChainCheck& check,
                  FatFileCursor& cursor);

enum class FatFileStep : uint8_t { Data, End, ReadFailed };

// `length` of the bytes are the file's: 512, less in the last sector. `good` is false for a lost
// sector (bytes zero).
FatFileStep FatReadFileSector(FatVolume& volume, FatFileCursor& cursor,
                              uint8_t (&bytes)[FatSectorBytes], uint32_t& length, bool& good);
