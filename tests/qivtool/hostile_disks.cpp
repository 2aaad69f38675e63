/*
 * Builds a 1.44M FAT12 disk in one flat string of 2880 sectors: the constructor lays down the boot
 * sector and two FATs, and later calls overwrite bytes in place. Giving a folder its content takes
 * two independent steps, links in the FATs for its chain and entries written into its clusters.
 * Neither step checks the other, which is how the fixtures at the end get chains that overlap.
 * Image() hands the finished bytes to ExpectedImage.
 */
#include "hostile_disks.h"

#include "fixtures/disks.h"

#include <cstring>
#include <stdexcept>

namespace qivtest {

namespace {

constexpr size_t SectorBytes = 512;
constexpr uint32_t FatSectors = 9;
constexpr uint32_t FirstRootSector = 1 + 2 * FatSectors;
// The root folder's 224 slots of 32 bytes fill 14 sectors from sector 19, so data starts at sector
// 33, which is cluster 2.
constexpr uint32_t FirstDataSector = FirstRootSector + 14;

// Stores the low 16 bits, low byte first; higher bits are dropped, so a 32-bit field takes two
// calls.
void Put16(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Rotates the sum right by one bit before adding each byte, modulo 256, so the order of the bytes
// counts as well as their values.
uint8_t ShortNameChecksum(const std::string& name11) {
    uint8_t sum = 0;
    for (const char c : name11) {
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
    }
    return sum;
}

} // namespace

RawFloppy::RawFloppy() : raw_(Sectors * SectorBytes, '\0') {
    const char jump[] = "\xEB\x3C\x90QIVTEST ";
    memcpy(&raw_[0], jump, 11);
    Put16(raw_, 11, 512);
    raw_[13] = 1; // sectors a cluster
    Put16(raw_, 14, 1);
    raw_[16] = 2; // FATs
    Put16(raw_, 17, RootSlots);
    Put16(raw_, 19, Sectors);
    raw_[21] = static_cast<char>(0xF0);
    Put16(raw_, 22, FatSectors);
    Put16(raw_, 24, 18);
    Put16(raw_, 26, 2);
    raw_[510] = 0x55;
    raw_[511] = static_cast<char>(0xAA);
    // F0 FF FF fills the 12-bit entries 0 and 1, which belong to no cluster; the rest stay 0,
    // every cluster free.
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const size_t at = (1 + copy * FatSectors) * SectorBytes;
        raw_[at] = static_cast<char>(0xF0);
        raw_[at + 1] = static_cast<char>(0xFF);
        raw_[at + 2] = static_cast<char>(0xFF);
    }
}

void RawFloppy::Link(uint32_t cluster, uint32_t next) {
    if (cluster < 2 || cluster >= Clusters + 2) {
        throw std::out_of_range("no such cluster");
    }
    for (uint32_t copy = 0; copy < 2; ++copy) {
        // Two 12-bit entries share three bytes, so each write keeps the neighbour's half of the
        // middle one. Linking cluster 3 to 4 puts 4 in the high half of the FAT's byte 4 and 0 in
        // byte 5; the low half of byte 4 stays cluster 2's.
        const size_t at = (1 + copy * FatSectors) * SectorBytes + cluster + cluster / 2;
        auto* bytes = reinterpret_cast<uint8_t*>(&raw_[at]);
        if ((cluster & 1) != 0) {
            bytes[0] = static_cast<uint8_t>((bytes[0] & 0x0F) | ((next << 4) & 0xF0));
            bytes[1] = static_cast<uint8_t>(next >> 4);
        } else {
            bytes[0] = static_cast<uint8_t>(next);
            bytes[1] = static_cast<uint8_t>((bytes[1] & 0xF0) | ((next >> 8) & 0x0F));
        }
    }
}

void RawFloppy::Chain(uint32_t first, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        Link(first + k, k + 1 < count ? first + k + 1 : EndOfChain);
    }
}

size_t RawFloppy::EntryOffset(uint32_t folder, uint32_t slot) const {
    if (folder == 0) {
        if (slot >= RootSlots) {
            throw std::out_of_range("the root folder has no such slot");
        }
        return FirstRootSector * SectorBytes + slot * 32;
    }
    // A slot number reaches only within one cluster; the next cluster of a longer folder is
    // addressed by its own number.
    if (slot >= SectorBytes / 32) {
        throw std::out_of_range("a folder's cluster has 16 slots");
    }
    return (FirstDataSector + folder - 2) * SectorBytes + slot * 32;
}

void RawFloppy::PutEntry(uint32_t folder, uint32_t slot, const std::string& name11,
                         uint8_t attributes, uint32_t firstCluster, uint32_t size) {
    if (name11.size() != 11) {
        throw std::invalid_argument("a short name is 11 bytes");
    }
    const size_t at = EntryOffset(folder, slot);
    // Clears the whole slot first, so the fields not set below hold nothing of an earlier entry.
    raw_.replace(at, 32, std::string(32, '\0'));
    raw_.replace(at, 11, name11);
    raw_[at + 11] = static_cast<char>(attributes);
    Put16(raw_, at + 22, 0x6000);                    // 12:00:00
    Put16(raw_, at + 24, (16 << 9) | (3 << 5) | 14); // 1996-03-14
    Put16(raw_, at + 26, firstCluster);
    // 1433600 bytes, 0x15E000, are stored as 0xE000 and then 0x15.
    Put16(raw_, at + 28, size & 0xFFFF);
    Put16(raw_, at + 30, size >> 16);
}

uint32_t RawFloppy::PutLongNamed(uint32_t folder, uint32_t slot, const std::u16string& longName,
                                 const std::string& name11, uint32_t firstCluster, uint32_t size) {
    static constexpr size_t Offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Rounds up to parts of 13 units: a name of 9 makes one part, and with its short entry takes
    // two slots.
    const uint32_t parts = static_cast<uint32_t>((longName.size() + 12) / 13);
    const uint8_t checksum = ShortNameChecksum(name11);
    for (uint32_t k = 0; k < parts; ++k) {
        const uint32_t number = parts - k; // the last part is stored first
        std::string part(32, '\0');
        part[0] = static_cast<char>(number | (k == 0 ? 0x40 : 0));
        part[11] = 0x0F;
        part[13] = static_cast<char>(checksum);
        for (size_t i = 0; i < 13; ++i) {
            const size_t unit = (number - 1) * 13 + i;
            // A 0 ends the name and 0xFFFF pads behind it; a name of exactly 13 units fills its
            // part and gets neither.
            const uint32_t value = unit < longName.size()    ? longName[unit]
                                   : unit == longName.size() ? 0
                                                             : 0xFFFF;
            Put16(part, Offsets[i], value);
        }
        raw_.replace(EntryOffset(folder, slot + k), 32, part);
    }
    PutEntry(folder, slot + parts, name11, ArchiveAttribute, firstCluster, size);
    return parts + 1;
}

void RawFloppy::Fill(uint32_t cluster, const std::string& bytes) {
    std::string sector;
    // `bytes` must not be empty, as only its length moves the loop on. The cut to 512 keeps later
    // sectors from shifting.
    while (sector.size() < SectorBytes) {
        sector += bytes;
    }
    raw_.replace((FirstDataSector + cluster - 2) * SectorBytes, SectorBytes,
                 sector.substr(0, SectorBytes));
}

std::string RawFloppy::ClusterBytes(uint32_t cluster) const {
    return raw_.substr((FirstDataSector + cluster - 2) * SectorBytes, SectorBytes);
}

std::string RawFloppy::Image() const {
    return ExpectedImage(raw_, static_cast<int32_t>(Sectors));
}

std::string NumberedText(const char* prefix, uint64_t number, const char* suffix) {
    std::string text = prefix;
    text += std::to_string(number);
    text += suffix;
    return text;
}

RawFloppy FoldersOnTailsOfOneChain(uint32_t clusters) {
    RawFloppy disk;
    disk.Chain(2, clusters);
    disk.PutEntry(0, 0, "TOP        ", FolderAttribute, 2, 0);
    for (uint32_t k = 0; k < clusters; ++k) {
        for (uint32_t slot = 0; slot < 16; ++slot) {
            // With 100 clusters, entry 0 starts at cluster 2 like TOP, and entry 1 at 2 + 7919 %
            // 100 = 21. 7919 shares no factor with 100 or 2847, so there each cluster starts
            // exactly 16 entries.
            const uint32_t tail = 2 + (k * 16 + slot) * 7919 % clusters;
            std::string name = NumberedText("D", k * 16 + slot);
            name.resize(11, ' ');
            disk.PutEntry(2 + k, slot, name, FolderAttribute, tail, 0);
        }
    }
    return disk;
}

RawFloppy FilesOfOneChain(uint32_t files, uint32_t clusters) {
    RawFloppy disk;
    disk.Chain(2, clusters);
    for (uint32_t k = 0; k < clusters; ++k) {
        // Each cluster's text carries its own number, so data taken from a wrong cluster differs.
        disk.Fill(2 + k, NumberedText("cluster ", 2 + k, " "));
    }
    for (uint32_t file = 0; file < files; ++file) {
        std::string name = NumberedText("F", file);
        name.resize(8, ' ');
        disk.PutEntry(0, file, name + "BIN", ArchiveAttribute, 2, clusters * 512);
    }
    return disk;
}

} // namespace qivtest
