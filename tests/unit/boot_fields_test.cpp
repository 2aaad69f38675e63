// The boot-sector parameters: bytes 3 to 27 of sector 0, two-byte values little-endian, the total
// a signed 16-bit count; nothing outside those bytes counts.
#include "disk/boot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Sector = uint8_t[512];

// Low byte first: 1440 is 0x05A0, so A0 goes to `at` and 05 to the byte after it. `at` may be 510
// at most, since two bytes are written.
void PutWord(Sector& sector, int at, uint16_t value) {
    sector[at] = static_cast<uint8_t>(value & 0xFF);
    sector[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Built from the length, not as a C string, because the name may hold zero bytes and would end at
// the first of them.
std::string OemOf(const BootSectorFields& fields) {
    return std::string(fields.OemName.Chars, fields.OemName.Length);
}

// Compares field by field, and the fields together cover bytes 3 to 27. A field left out here
// would make OnlyBytes3To27Count fail for its bytes, as changing them would seem to change
// nothing.
bool SameFields(const BootSectorFields& a, const BootSectorFields& b) {
    return OemOf(a) == OemOf(b) && a.BytesPerSector == b.BytesPerSector &&
           a.SectorsPerCluster == b.SectorsPerCluster && a.ReservedSectors == b.ReservedSectors &&
           a.FatCount == b.FatCount && a.RootEntries == b.RootEntries &&
           a.TotalSectors == b.TotalSectors && a.MediaDescriptor == b.MediaDescriptor &&
           a.SectorsPerFat == b.SectorsPerFat && a.SectorsPerTrack == b.SectorsPerTrack &&
           a.HeadsLow == b.HeadsLow && a.HeadsHigh == b.HeadsHigh;
}

// A 720 KB DOS floppy's parameter block, with filler elsewhere that no field may pick up.
void Make720k(Sector& sector) {
    // Comes first, as it covers the whole sector. The filler is not zero, so a field read from a
    // wrong offset shows up as a wrong value instead of passing for an empty one.
    memset(sector, 0xA5, sizeof sector);
    memcpy(sector + 3, "MSDOS5.0", 8);
    PutWord(sector, 11, 512);
    sector[13] = 2;
    PutWord(sector, 14, 1);
    sector[16] = 2;
    PutWord(sector, 17, 112);
    // 80 tracks of 2 heads and 9 sectors are 1440 sectors, which at 512 bytes each make the 720
    // KB.
    PutWord(sector, 19, 1440);
    sector[21] = 0xF9;
    PutWord(sector, 22, 3);
    PutWord(sector, 24, 9);
    sector[26] = 2;
    sector[27] = 0;
}

TEST(BootFields, EveryFieldFromItsBytes) {
    Sector sector;
    Make720k(sector);
    const BootSectorFields f = ParseBootSector(sector);
    EXPECT_EQ(OemOf(f), "MSDOS5.0");
    EXPECT_EQ(f.BytesPerSector, 512);
    EXPECT_EQ(f.SectorsPerCluster, 2);
    EXPECT_EQ(f.ReservedSectors, 1);
    EXPECT_EQ(f.FatCount, 2);
    EXPECT_EQ(f.RootEntries, 112);
    EXPECT_EQ(f.TotalSectors, 1440);
    EXPECT_EQ(f.MediaDescriptor, 0xF9);
    EXPECT_EQ(f.SectorsPerFat, 3);
    EXPECT_EQ(f.SectorsPerTrack, 9);
    EXPECT_EQ(f.HeadsLow, 2);
    EXPECT_EQ(f.HeadsHigh, 0);
}

TEST(BootFields, SectorSizeAndTotal) {
    struct Case {
        uint8_t B11, B12, B19, B20;
        uint16_t BytesPerSector;
        uint16_t TotalSectors; // unsigned: above 32767 a disk is large, not negative
    };
    // Bytes D0 02 are 0x02D0, or 720. The totals 32767, 32768 and 65535 lie on both sides of the
    // sign bit, where a signed reading would turn negative. A total of 0 is handed on as 0: the
    // parser itself does not turn to the larger count further back in the sector.
    const Case cases[] = {
        {0x00, 0x02, 0xD0, 0x02, 512, 720},   {0x00, 0x04, 0xD0, 0x02, 1024, 720},
        {0x00, 0x02, 0x00, 0x80, 512, 32768}, {0x00, 0x02, 0xFF, 0xFF, 512, 65535},
        {0x00, 0x02, 0xFF, 0x7F, 512, 32767}, {0x00, 0x02, 0x00, 0x00, 512, 0},
    };
    for (const Case& c : cases) {
        Sector sector;
        Make720k(sector);
        sector[11] = c.B11;
        sector[12] = c.B12;
        sector[19] = c.B19;
        sector[20] = c.B20;
        const BootSectorFields f = ParseBootSector(sector);
        EXPECT_EQ(f.BytesPerSector, c.BytesPerSector) << "bytes 11-12";
        EXPECT_EQ(f.TotalSectors, c.TotalSectors) << "bytes 19-20";
    }
}

TEST(BootFields, OemNameIsTheEightBytesAsTheyStand) {
    struct Case {
        // Exactly eight characters with no room for a terminator, so each use has to give the
        // length.
        const char Bytes[8];
        const char* Name;
    };
    const Case cases[] = {
        {{'I', 'B', 'M', 'P', 'C', 'D', 'O', 'S'}, "eight letters"},
        {{0, 0, 0, 0, 0, 0, 0, 0}, "eight zero bytes"},
        {{'A', ' ', ' ', 0, 'B', ' ', 0, ' '}, "spaces and zeros inside"},
    };
    for (const Case& c : cases) {
        Sector sector;
        Make720k(sector);
        memcpy(sector + 3, c.Bytes, 8);
        const BootSectorFields f = ParseBootSector(sector);
        // The length stays 8 even for zeros and trailing spaces: nothing is trimmed.
        EXPECT_EQ(f.OemName.Length, 8) << c.Name;
        EXPECT_EQ(OemOf(f), std::string(c.Bytes, 8)) << c.Name;
    }
}

TEST(BootFields, HeadsAreTwoSeparateBytes) {
    Sector sector;
    Make720k(sector);
    sector[26] = 0x02;
    sector[27] = 0x00;
    BootSectorFields f = ParseBootSector(sector);
    EXPECT_EQ(f.HeadsLow, 2);
    EXPECT_EQ(f.HeadsHigh, 0);
    // With both bytes set, a reading of the pair as one word would give 0x1234 and fail the checks
    // on both fields.
    sector[26] = 0x34;
    sector[27] = 0x12;
    f = ParseBootSector(sector);
    EXPECT_EQ(f.HeadsLow, 0x34);
    EXPECT_EQ(f.HeadsHigh, 0x12);
}

TEST(BootFields, OnlyBytes3To27Count) {
    Sector base;
    Make720k(base);
    const BootSectorFields before = ParseBootSector(base);
    for (int at = 0; at < 512; ++at) {
        // A fresh copy for each position, so exactly one byte differs from the base each time.
        Sector changed;
        memcpy(changed, base, sizeof changed);
        // XOR with a value that is not zero changes the byte whatever it held, so no position is
        // tested without a change.
        changed[at] = static_cast<uint8_t>(changed[at] ^ 0x5A);
        const bool inside = at >= 3 && at <= 27;
        EXPECT_EQ(SameFields(ParseBootSector(changed), before), !inside)
            << "byte " << at << (inside ? " must change a field" : " must change nothing");
    }
}

// The extended boot record behind the parameter block: only its signature 0x29 at byte 38 makes
// the serial (39-42) and the label (43-53) a disk's; the filler of the sector is no label.
TEST(BootFields, TheExtendedBootRecordOnlyBehindItsSignature) {
    struct Case {
        const char* Name;
        uint8_t Signature;
        bool Present;
    };
    const Case cases[] = {
        {"DOS 4 and later", 0x29, true},
        {"no record (DOS 3 and before)", 0x00, false},
        {"filler", 0xA5, false},
    };
    for (const Case& c : cases) {
        Sector sector;
        Make720k(sector);
        sector[38] = c.Signature;
        // The serial is four bytes, lowest first, so its low word goes in front: 03 1F 94 19 reads
        // as 0x19941F03.
        PutWord(sector, 39, 0x1F03);
        PutWord(sector, 41, 0x1994);
        memcpy(sector + 43, "LETTERS    ", 11);
        const ExtendedBootFields f = ParseExtendedBoot(sector);
        EXPECT_EQ(f.Present, c.Present) << c.Name;
        // The serial and label bytes are in the sector in all three cases. Without the signature
        // they must still come back as zeros, not as what the sector holds.
        EXPECT_EQ(f.Serial, c.Present ? 0x19941F03u : 0u) << c.Name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Label), 11),
                  c.Present ? std::string("LETTERS    ") : std::string(11, '\0'))
            << c.Name;
    }
}

// The count bytes 19-20 give, or bytes 32-35 where those hold 0.
TEST(BootFields, TheSectorCountFromEitherField) {
    struct Case {
        uint16_t Small;
        uint32_t Large;
        uint32_t Count;
    };
    // The small field wins whenever it is not 0, even against a larger count behind it; with both
    // at 0 the count is 0.
    const Case cases[] = {{1440, 0, 1440}, {1440, 70000, 1440}, {0, 70000, 70000}, {0, 0, 0}};
    for (const Case& c : cases) {
        Sector sector;
        Make720k(sector);
        PutWord(sector, 19, c.Small);
        // Bytes 32 to 35 are written even for a large count of 0, since the filler there would
        // otherwise be read as a count. 70000 is 0x00011170: 0x1170 goes to byte 32 and 0x0001 to
        // byte 34.
        PutWord(sector, 32, static_cast<uint16_t>(c.Large & 0xFFFF));
        PutWord(sector, 34, static_cast<uint16_t>(c.Large >> 16));
        // The sector is passed along with its parsed fields because those come from bytes 3 to 27
        // only and do not hold the large count.
        EXPECT_EQ(BootSectorCount(ParseBootSector(sector), sector), c.Count)
            << c.Small << ", " << c.Large;
    }
}

} // namespace
