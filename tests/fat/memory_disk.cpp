/*
 * Builds a FAT12 or FAT16 disk as a vector of 512-byte sectors and serves it to the reader through
 * a callback. The constructor writes the boot sector and the first two FAT entries; files and
 * folders then take clusters in rising order, are linked in the FAT copies and get directory
 * entries at the next place counted for their folder. The callback reports a state kept apart from
 * the bytes, so a test can mark a sector lost without changing it. The source points back at the
 * disk, which must stay in place while a volume reads from it. The helpers at the end run the
 * reader over the tree or a file and throw when a read fails.
 */
#include "fat/memory_disk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fattest {

namespace {

void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// For raw entry buffers, where the caller has already stepped to the field.
void Put16(uint8_t* bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

// The checksum that ties long-name parts to their short entry: rotate right by one bit, add the
// next character, keep eight bits. After "A" (0x41) the sum turns into 0xA0, and "B" makes it
// 0xE2. The name must be the padded 11-byte form, since the spaces count too.
uint8_t Checksum(const std::string& name11) {
    uint8_t sum = 0;
    for (const char c : name11) {
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
    }
    return sum;
}

} // namespace

Geometry Floppy144() {
    // The defaults of Geometry are this format, so changing one of them changes every test disk
    // built without a shape.
    return Geometry{};
}

Geometry Floppy360() {
    Geometry geometry;
    geometry.TotalSectors = 720;
    geometry.SectorsPerCluster = 2;
    geometry.RootEntries = 112;
    geometry.SectorsPerFat = 2;
    geometry.Media = 0xFD;
    geometry.SectorsPerTrack = 9;
    return geometry;
}

Geometry HardDisk16() {
    Geometry geometry;
    geometry.TotalSectors = 32768;
    geometry.SectorsPerCluster = 4;
    geometry.RootEntries = 512;
    // 32 sectors hold 8192 entries of 16 bits, enough for the 8167 clusters and the two entries
    // ahead of them.
    geometry.SectorsPerFat = 32;
    geometry.Media = 0xF8;
    geometry.SectorsPerTrack = 32;
    return geometry;
}

// The shape must leave room for data: the cluster count below is an unsigned subtraction and would
// wrap if the data area began past the disk's end.
MemoryDisk::MemoryDisk(const Geometry& geometry)
    : geometry_(geometry), sectors_(geometry.TotalSectors, std::vector<uint8_t>(512, 0)),
      states_(geometry.TotalSectors, FatSectorState::Good), reads_(geometry.TotalSectors, 0),
      held_(geometry.TotalSectors) {
    std::vector<uint8_t>& boot = sectors_[0];
    boot[0] = 0xEB;
    boot[1] = 0x3C;
    boot[2] = 0x90;
    memcpy(&boot[3], "QIVTEST ", 8);
    Put16(boot, 11, 512);
    boot[13] = static_cast<uint8_t>(geometry.SectorsPerCluster);
    Put16(boot, 14, geometry.ReservedSectors);
    boot[16] = static_cast<uint8_t>(geometry.FatCount);
    Put16(boot, 17, geometry.RootEntries);
    // Only the 16-bit count is filled in and the 32-bit one at offset 32 stays zero, so a shape
    // must have fewer than 65536 sectors.
    Put16(boot, 19, geometry.TotalSectors);
    boot[21] = geometry.Media;
    Put16(boot, 22, geometry.SectorsPerFat);
    Put16(boot, 24, geometry.SectorsPerTrack);
    Put16(boot, 26, 2);
    // Marks the serial number, label and type text that follow as present.
    boot[38] = 0x29;
    Put16(boot, 39, 0x5631);
    Put16(boot, 41, 0x5149);
    memcpy(&boot[43], "MEMORY DISK", 11);
    // The same text goes on a FAT16 disk. The type follows from the cluster count, and the layout
    // test expects HardDisk16 to open as FAT16 in spite of it.
    memcpy(&boot[54], "FAT12   ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    const uint32_t clusters =
        (geometry.TotalSectors - FirstDataSector()) / geometry.SectorsPerCluster;
    // FAT12 ends at 4084 clusters. This must be set before the first SetLink or EndOfChain, as
    // both choose the entry width by it.
    fat16_ = clusters >= 4085;
    // Entry 0 holds the media byte with ones above it, 0xFF0 on a 1.44M disk, so each FAT copy
    // starts with that byte. The reader's floppy fallback depends on it.
    SetLink(0, (fat16_ ? 0xFF00u : 0xF00u) | geometry.Media);
    SetLink(1, EndOfChain());
}

uint32_t MemoryDisk::FirstRootSector() const {
    return geometry_.ReservedSectors + geometry_.FatCount * geometry_.SectorsPerFat;
}

uint32_t MemoryDisk::FirstDataSector() const {
    // Rounded up to whole sectors: 112 entries of 32 bytes take 7.
    return FirstRootSector() + (geometry_.RootEntries * 32 + 511) / 512;
}

uint32_t MemoryDisk::SectorOf(uint32_t cluster) const {
    // Cluster numbers start at 2, so on a 1.44M disk cluster 2 is sector 33. A smaller number
    // would wrap.
    return FirstDataSector() + (cluster - 2) * geometry_.SectorsPerCluster;
}

void MemoryDisk::SetLink(uint32_t cluster, uint32_t value, int only) {
    for (uint32_t copy = 0; copy < geometry_.FatCount; ++copy) {
        if (only >= 0 && copy != static_cast<uint32_t>(only)) {
            continue;
        }
        const uint32_t base = (geometry_.ReservedSectors + copy * geometry_.SectorsPerFat) * 512;
        // Twelve-bit entries take a byte and a half: cluster 2 starts at byte 3 and cluster 3 at
        // byte 4, sharing that byte.
        const uint32_t offset = fat16_ ? cluster * 2 : cluster + cluster / 2;
        // Each byte finds its own sector, because a twelve-bit entry can straddle two: cluster 341
        // lies at bytes 511 and 512.
        const auto byte = [&](uint32_t at) -> uint8_t& {
            return sectors_.at((base + at) / 512).at((base + at) % 512);
        };
        if (fat16_) {
            byte(offset) = static_cast<uint8_t>(value);
            byte(offset + 1) = static_cast<uint8_t>(value >> 8);
        } else if ((cluster & 1) != 0) {
            // The low half of the first byte belongs to the even cluster before and is kept. A
            // link of 0x123 in cluster 3 puts 3 in the high half of byte 4 and 0x12 in byte 5.
            byte(offset) = static_cast<uint8_t>((byte(offset) & 0x0F) | ((value << 4) & 0xF0));
            byte(offset + 1) = static_cast<uint8_t>(value >> 4);
        } else {
            byte(offset) = static_cast<uint8_t>(value);
            // The high half of the second byte belongs to the odd cluster after and is kept.
            byte(offset + 1) =
                static_cast<uint8_t>((byte(offset + 1) & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
}

std::string MemoryDisk::ShortName(const std::string& dotted) {
    std::string name(11, ' ');
    const size_t dot = dotted.find('.');
    const std::string base = dotted.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : dotted.substr(dot + 1);
    // Each part replaces as many characters as it brings, at most eight and three, so the name
    // stays 11 long: "LONG.BIN" becomes "LONG    BIN". Letters are stored in the case given.
    name.replace(0, std::min<size_t>(base.size(), 8), base.substr(0, 8));
    name.replace(8, std::min<size_t>(extension.size(), 3), extension.substr(0, 3));
    return name;
}

void MemoryDisk::ShortEntry(uint8_t (&entry)[32], const std::string& name11, uint8_t attributes,
                            uint32_t firstCluster, uint32_t size, uint16_t date, uint16_t time) {
    // Clears the fields not set below, among them the high half of the first cluster at offset 20,
    // which FAT12 and FAT16 do not use.
    memset(entry, 0, sizeof entry);
    memcpy(entry, name11.data(), 11);
    entry[11] = attributes;
    Put16(entry + 14, time);
    Put16(entry + 16, date);
    Put16(entry + 18, date);
    Put16(entry + 22, time);
    Put16(entry + 24, date);
    Put16(entry + 26, firstCluster);
    Put16(entry + 28, size & 0xFFFF);
    Put16(entry + 30, size >> 16);
}

std::vector<std::vector<uint8_t>> MemoryDisk::LongNameParts(const std::u16string& longName,
                                                            const std::string& name11) {
    std::u16string units = longName;
    // A name that fills its last part gets no terminator. A shorter one gets a zero and then
    // 0xFFFF: five characters become 5 + 1 + 7 = 13 units.
    if (units.size() % 13 != 0) {
        units += u'\0';
        while (units.size() % 13 != 0) {
            units += u'\xFFFF';
        }
    }
    const size_t parts = units.size() / 13;
    // The places of the 13 characters, around the attribute, type, checksum and cluster fields.
    static constexpr uint8_t Offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::vector<std::vector<uint8_t>> stored;
    // Parts are stored from the last to the first, and the last carries 0x40: two parts are
    // numbered 0x42 and 0x01. An empty name gives no parts.
    for (size_t number = parts; number >= 1; --number) {
        std::vector<uint8_t> part(32, 0);
        part[0] = static_cast<uint8_t>(number | (number == parts ? 0x40 : 0));
        part[11] = 0x0F;
        part[13] = Checksum(name11);
        for (size_t i = 0; i < 13; ++i) {
            Put16(&part[Offsets[i]], units[(number - 1) * 13 + i]);
        }
        stored.push_back(part);
    }
    return stored;
}

void MemoryDisk::NextEntryPlace(uint32_t folder, uint32_t& sector, uint32_t& offset) const {
    // Stays 0 for a folder with no entry written yet.
    uint32_t index = 0;
    for (const auto& [cluster, used] : used_) {
        if (cluster == folder) {
            index = used;
        }
    }
    if (folder == 0) {
        // The root directory is a fixed run of sectors, 16 entries in each, and has no chain to
        // follow.
        sector = FirstRootSector() + index / 16;
    } else {
        // Past the folder's first cluster, its chain leads on.
        uint32_t cluster = folder;
        uint32_t within = index / 16;
        // Each turn passes one cluster. With one sector a cluster, entry 20 follows one link and
        // lands at byte 128 of the second cluster. AddFolder gives a folder a single cluster, so a
        // test must link more with SetLink before the entries outgrow it.
        while (within >= geometry_.SectorsPerCluster) {
            const uint32_t base = (1 * 512);
            const uint32_t at = fat16_ ? cluster * 2 : cluster + cluster / 2;
            uint32_t value = sectors_[(base + at) / 512][(base + at) % 512] |
                             sectors_[(base + at + 1) / 512][(base + at + 1) % 512] << 8;
            if (!fat16_) {
                value = (cluster & 1) != 0 ? value >> 4 : value & 0xFFF;
            }
            cluster = value;
            within -= geometry_.SectorsPerCluster;
        }
        sector = SectorOf(cluster) + within;
    }
    offset = (index % 16) * 32;
}

void MemoryDisk::WriteEntry(uint32_t folder, const uint8_t* entry) {
    uint32_t sector = 0;
    uint32_t offset = 0;
    // The place depends on the count in used_, so it is looked up before the count goes up.
    NextEntryPlace(folder, sector, offset);
    memcpy(&sectors_.at(sector).at(offset), entry, 32);
    for (auto& [cluster, used] : used_) {
        if (cluster == folder) {
            ++used;
            return;
        }
    }
    used_.push_back({folder, 1});
}

void MemoryDisk::AddRawEntry(uint32_t folder, const uint8_t (&entry)[32]) {
    WriteEntry(folder, entry);
}

uint32_t MemoryDisk::AddFile(uint32_t folder, const std::string& dotted, const std::string& content,
                             const std::u16string& longName, uint8_t attributes) {
    const std::string name11 = ShortName(dotted);
    const uint32_t clusterBytes = geometry_.SectorsPerCluster * 512;
    const uint32_t clusters =
        static_cast<uint32_t>((content.size() + clusterBytes - 1) / clusterBytes);
    // An empty file takes no cluster and has 0 as its first one.
    const uint32_t first = clusters > 0 ? nextCluster_ : 0;
    for (uint32_t k = 0; k < clusters; ++k) {
        const uint32_t cluster = nextCluster_++;
        // Clusters are handed out one after another, so each link is the next number and the last
        // ends the chain.
        SetLink(cluster, k + 1 < clusters ? cluster + 1 : EndOfChain());
        for (uint32_t s = 0; s < geometry_.SectorsPerCluster; ++s) {
            const size_t at = size_t{k} * clusterBytes + s * 512;
            // Sectors past the content, and the tail of its last sector, are left as they were,
            // zero on a new disk.
            if (at < content.size()) {
                const size_t length = std::min<size_t>(512, content.size() - at);
                memcpy(Sector(SectorOf(cluster) + s).data(), content.data() + at, length);
            }
        }
    }
    // The long-name parts must stand directly ahead of the short entry they belong to.
    if (!longName.empty()) {
        for (const std::vector<uint8_t>& part : LongNameParts(longName, name11)) {
            WriteEntry(folder, part.data());
        }
    }
    uint8_t entry[32];
    ShortEntry(entry, name11, attributes, first, static_cast<uint32_t>(content.size()));
    WriteEntry(folder, entry);
    return first;
}

uint32_t MemoryDisk::AddFolder(uint32_t folder, const std::string& dotted,
                               const std::u16string& longName) {
    const std::string name11 = ShortName(dotted);
    const uint32_t cluster = nextCluster_++;
    SetLink(cluster, EndOfChain());
    if (!longName.empty()) {
        for (const std::vector<uint8_t>& part : LongNameParts(longName, name11)) {
            WriteEntry(folder, part.data());
        }
    }
    uint8_t entry[32];
    ShortEntry(entry, name11, 0x10, cluster, 0);
    WriteEntry(folder, entry);
    // The new folder's first two places: "." leads to itself and ".." to the parent, with 0 for
    // the root. What is added later starts at the third.
    ShortEntry(entry, ".          ", 0x10, cluster, 0);
    WriteEntry(cluster, entry);
    ShortEntry(entry, "..         ", 0x10, folder, 0);
    WriteEntry(cluster, entry);
    return cluster;
}

std::vector<uint8_t>& MemoryDisk::Sector(uint32_t sector) {
    return sectors_.at(sector);
}

FatSectorSource MemoryDisk::Source() {
    FatSectorSource source;
    source.Read = Read;
    source.Context = this;
    // Taken at the time of the call, so CutTo must come before the reader is opened.
    source.Sectors = held_;
    return source;
}

bool MemoryDisk::Read(void* context, uint32_t sector, uint8_t (&bytes)[FatSectorBytes],
                      FatSectorState& state) {
    MemoryDisk& disk = *static_cast<MemoryDisk*>(context);
    // At zero this read and all later ones fail. The initial -1 passes both checks, so a disk
    // without FailAfter does not fail.
    if (disk.failAfter_ == 0) {
        return false;
    }
    if (disk.failAfter_ > 0) {
        --disk.failAfter_;
    }
    // The reader should never ask past what the source holds.
    if (sector >= disk.held_) {
        ++disk.asksPast_;
        // A missing sector is still a successful read; the bytes are left untouched.
        state = FatSectorState::Missing;
        return true;
    }
    ++disk.reads_.at(sector);
    state = disk.states_.at(sector);
    // Copied whatever the state, so a test can check that the reader ignores the bytes of a lost
    // sector.
    memcpy(bytes, disk.sectors_.at(sector).data(), sizeof bytes);
    return true;
}

std::vector<Listed> ListTree(FatVolume& volume, std::string* label) {
    std::vector<Listed> listed;
    auto walk = std::make_unique<FatTreeWalk>();
    auto item = std::make_unique<FatTreeItem>();
    FatStartTree(volume, *walk);
    std::vector<std::string> folders;
    for (;;) {
        const FatTreeStep step = FatNextInTree(volume, *walk, *item);
        if (step == FatTreeStep::End) {
            return listed;
        }
        if (step == FatTreeStep::ReadFailed) {
            throw std::runtime_error("the walk's read failed");
        }
        if (step == FatTreeStep::Label) {
            if (label != nullptr) {
                *label = std::string(reinterpret_cast<const char*>(item->Entry.ShortName), 11);
            }
            continue;
        }
        Listed entry;
        entry.Depth = item->Depth;
        // Keeps only the folders above this entry, so that the last one is its parent. After
        // "/SUB" at depth 0, KEPT.TXT at depth 1 becomes "/SUB/KEPT.TXT", and a following entry at
        // depth 0 drops "/SUB" again.
        folders.resize(static_cast<size_t>(item->Depth));
        entry.Path = (folders.empty() ? "" : folders.back()) + "/" + NameOf(item->Entry);
        entry.Entry = item->Entry;
        entry.Check = item->Check;
        entry.NotListed = item->NotListed;
        if (FatIsFolder(item->Entry)) {
            folders.push_back(entry.Path);
        }
        listed.push_back(entry);
    }
}

std::string ReadWhole(FatVolume& volume, const Listed& file, uint32_t* lost) {
    FatFileCursor cursor;
    FatOpenFile(file.Entry, file.Check, cursor);
    std::string bytes;
    uint32_t lostSectors = 0;
    uint8_t sector[FatSectorBytes];
    uint32_t length = 0;
    bool good = false;
    for (;;) {
        const FatFileStep step = FatReadFileSector(volume, cursor, sector, length, good);
        if (step == FatFileStep::End) {
            break;
        }
        if (step == FatFileStep::ReadFailed) {
            throw std::runtime_error("a file read failed");
        }
        // Lost sectors are appended too, so that what follows keeps its offset in the file.
        bytes.append(reinterpret_cast<const char*>(sector), length);
        lostSectors += good ? 0 : 1;
    }
    if (lost != nullptr) {
        *lost = lostSectors;
    }
    return bytes;
}

std::string Numbered(const char* prefix, int number, const char* suffix) {
    std::string text = prefix;
    text += std::to_string(number);
    text += suffix;
    return text;
}

std::string NameOf(const FatEntry& entry) {
    if (entry.LongLength > 0) {
        std::string name;
        for (uint32_t i = 0; i < entry.LongLength; ++i) {
            name += entry.LongName[i] < 0x80 ? static_cast<char>(entry.LongName[i]) : '?';
        }
        return name;
    }
    // Eight characters, a dot, three more and the terminating zero.
    char text[13];
    FatShortNameText(entry, true, text);
    return text;
}

} // namespace fattest
