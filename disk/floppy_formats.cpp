// The table of floppy formats, and the lookups in it.
#include "disk/floppy_formats.h"

#include <cctype>

namespace {

// The floppy driver's entries, as its table of formats holds them: sectors, sectors a track,
// heads, tracks, stretch, gap, data rate, step rate, format gap.
constexpr FloppyDriverEntry D360 = {
    1, "d360", "fd0d360", {720, 9, 2, 40, 0, 0x2A, 0x02, 0xDF, 0x50}};
// The same 720 sectors as D360, read in a 1.2M drive: stretch is 1 because that drive's tracks lie
// half as far apart, so it steps twice for each of the disk's 40.
constexpr FloppyDriverEntry H360 = {
    5, "h360", "fd0h360", {720, 9, 2, 40, 1, 0x23, 0x01, 0xDF, 0x50}};
// The letter in the node name (u) is not the one in the driver name (D). DriveKindTakes goes by
// the driver name alone.
constexpr FloppyDriverEntry D720 = {
    4, "D720", "fd0u720", {1440, 9, 2, 80, 0, 0x2A, 0x02, 0xDF, 0x50}};
constexpr FloppyDriverEntry H720 = {
    6, "h720", "fd0h720", {1440, 9, 2, 80, 0, 0x23, 0x01, 0xDF, 0x50}};
constexpr FloppyDriverEntry D800 = {
    30, "D800", "fd0u800", {1600, 10, 2, 80, 0, 0x25, 0x02, 0xDF, 0x2E}};
// The first number must be the product of the next three, here 10 * 2 * 82 = 1640, and equal its
// row's TotalSectors, or FloppyFormatOfParameters would not find the row.
constexpr FloppyDriverEntry H820 = {
    13, "H820", "fd0u820", {1640, 10, 2, 82, 0, 0x25, 0x02, 0xDF, 0x2E}};
constexpr FloppyDriverEntry H1200 = {
    2, "h1200", "fd0h1200", {2400, 15, 2, 80, 0, 0x1B, 0x00, 0xDF, 0x54}};
constexpr FloppyDriverEntry H1440 = {
    7, "H1440", "fd0u1440", {2880, 18, 2, 80, 0, 0x1B, 0x00, 0xCF, 0x6C}};
constexpr FloppyDriverEntry H1440In525 = {
    10, "h1440", "fd0h1440", {2880, 18, 2, 80, 0, 0x25, 0x00, 0xDF, 0x02}};
constexpr FloppyDriverEntry H1680 = {
    11, "H1680", "fd0u1680", {3360, 21, 2, 80, 0, 0x1C, 0x00, 0xCF, 0x0C}};
// The same track and heads as H1680 with two cylinders more, so only the sector count, 3444
// against 3360, tells the two formats apart.
constexpr FloppyDriverEntry H1722 = {
    15, "H1722", "fd0u1722", {3444, 21, 2, 82, 0, 0x25, 0x00, 0xDF, 0x0C}};
constexpr FloppyDriverEntry E2880 = {
    8, "E2880", "fd0u2880", {5760, 36, 2, 80, 0, 0x1B, 0x43, 0xAF, 0x54}};

// Named fields, so that a fact added to every row later stands beside the others by its name.
constexpr FloppyFormat Formats[] = {
    {.Name = "160K",
     .TotalSectors = 320,
     .SectorsPerTrack = 8,
     .Heads = 1,
     .Fat = {.SectorsPerCluster = 1, .RootEntries = 64, .SectorsPerFat = 1, .Media = 0xFE},
     .Driver = {}},
    {.Name = "180K",
     .TotalSectors = 360,
     .SectorsPerTrack = 9,
     .Heads = 1,
     .Fat = {.SectorsPerCluster = 1, .RootEntries = 64, .SectorsPerFat = 2, .Media = 0xFC},
     .Driver = {}},
    {.Name = "320K",
     .TotalSectors = 640,
     .SectorsPerTrack = 8,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 2, .RootEntries = 112, .SectorsPerFat = 1, .Media = 0xFF},
     .Driver = {}},
    {.Name = "360K",
     .TotalSectors = 720,
     .SectorsPerTrack = 9,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 2, .RootEntries = 112, .SectorsPerFat = 2, .Media = 0xFD},
     .Driver = {D360, H360}},
    {.Name = "720K",
     .TotalSectors = 1440,
     .SectorsPerTrack = 9,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 2, .RootEntries = 112, .SectorsPerFat = 3, .Media = 0xF9},
     .Driver = {D720, H720}},
    {.Name = "800K",
     .TotalSectors = 1600,
     .SectorsPerTrack = 10,
     .Heads = 2,
     .Fat = {},
     .Driver = {D800}},
    {.Name = "820K",
     .TotalSectors = 1640,
     .SectorsPerTrack = 10,
     .Heads = 2,
     .Fat = {},
     .Driver = {H820}},
    {.Name = "1.2M",
     .TotalSectors = 2400,
     .SectorsPerTrack = 15,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 1, .RootEntries = 224, .SectorsPerFat = 7, .Media = 0xF9},
     .Driver = {H1200}},
    {.Name = "1.44M",
     .TotalSectors = 2880,
     .SectorsPerTrack = 18,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 1, .RootEntries = 224, .SectorsPerFat = 9, .Media = 0xF0},
     .Driver = {H1440, H1440In525}},
    // The distribution format many software disks were sold in.
    {.Name = "1.68M",
     .TotalSectors = 3360,
     .SectorsPerTrack = 21,
     .Heads = 2,
     .Fat = {},
     .Driver = {H1680}},
    {.Name = "1.72M",
     .TotalSectors = 3444,
     .SectorsPerTrack = 21,
     .Heads = 2,
     .Fat = {},
     .Driver = {H1722}},
    {.Name = "2.88M",
     .TotalSectors = 5760,
     .SectorsPerTrack = 36,
     .Heads = 2,
     .Fat = {.SectorsPerCluster = 2, .RootEntries = 240, .SectorsPerFat = 9, .Media = 0xF0},
     .Driver = {E2880}},
};

// `a` need not end in a NUL, so its size bounds the loop on that side and the NUL of `b` on the
// other.
bool SameWord(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        // The casts matter: tolower is undefined for a negative char, which a byte above 0x7F in a
        // typed name can be.
        if (tolower(static_cast<unsigned char>(a[i])) !=
            tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    // Both must end together, or a mere beginning would match: "1.4" against "1.44M" stops at i =
    // 3 with '4' still left in `b`. For the same reason an empty name matches no format.
    return i == a.size() && b[i] == '\0';
}

} // namespace

const FloppyFormat* FloppyFormats(unsigned& count) {
    // Taken from the array itself, so a row added to the table is counted without a change here.
    count = sizeof Formats / sizeof Formats[0];
    return Formats;
}

// The 64-bit parameter lets a large disk's count arrive whole: cut to 32 bits, 4294967296 + 2880
// would pass for a 1.44M floppy.
const FloppyFormat* FloppyFormatOfCount(int64_t sectors) {
    for (const FloppyFormat& format : Formats) {
        if (sectors == format.TotalSectors) {
            return &format;
        }
    }
    return nullptr;
}

const FloppyFormat* FloppyFormatOf(const BootSectorFields& fields) {
    const FloppyFormat* format = FloppyFormatOfCount(fields.TotalSectors);
    // The null test has to stand before the two that read through `format`. A TotalSectors of 0
    // ends here as well, since no row has that count; the 32-bit count is not consulted.
    if (fields.BytesPerSector != SectorSize || format == nullptr ||
        fields.SectorsPerTrack != format->SectorsPerTrack || HeadsOf(fields) != format->Heads) {
        return nullptr;
    }
    return format;
}

// The row is all the caller learns: "h1440" and "H1440" give the same pointer, and the drive's
// kind must pick the entry again through DriverEntryFor.
const FloppyFormat* FloppyFormatNamed(std::string_view name) {
    for (const FloppyFormat& format : Formats) {
        if (SameWord(name, format.Name)) {
            return &format;
        }
        // Type is tested first because an unused slot has a null DriverName, which must not be
        // compared with a string.
        for (const FloppyDriverEntry& entry : format.Driver) {
            // The driver's names differ in case alone between drives ("h1440", "H1440").
            if (entry.Type != 0 && name == entry.DriverName) {
                return &format;
            }
        }
    }
    return nullptr;
}

// Tracks, stretch, gaps and rates are not compared, so both driver entries of a row lead back to
// it: D360 and H360 each give "360K".
const FloppyFormat* FloppyFormatOfParameters(const FloppyParameters& parameters) {
    const FloppyFormat* format = FloppyFormatOfCount(parameters.Size);
    if (format == nullptr || parameters.SectorsPerTrack != format->SectorsPerTrack ||
        parameters.Heads != format->Heads) {
        return nullptr;
    }
    return format;
}

bool DriveKindTakes(FloppyDriveKind kind, const FloppyDriverEntry& entry) {
    if (entry.Type == 0 || entry.DriverName == nullptr) {
        return false;
    }
    // Upper and lower case are different drives here, so the letter must not be folded: 'd' is the
    // 5.25" 360K drive, 'D' the 3.5" ones.
    switch (entry.DriverName[0]) {
    case 'd':
        return kind == FloppyDriveKind::Drive360K;
    case 'h':
        // A 1.2M drive is refused the 'd' entry of a 360K disk and gets the 'h' one, whose stretch
        // suits it.
        return kind == FloppyDriveKind::Drive1200K;
    case 'D':
        return kind == FloppyDriveKind::Drive720K || kind == FloppyDriveKind::Drive1440K ||
               kind == FloppyDriveKind::Drive2880K;
    case 'H':
        return kind == FloppyDriveKind::Drive1440K || kind == FloppyDriveKind::Drive2880K;
    case 'E':
        return kind == FloppyDriveKind::Drive2880K;
    default:
        return false;
    }
}

const FloppyDriverEntry* DriverEntryFor(const FloppyFormat& format, FloppyDriveKind kind) {
    for (const FloppyDriverEntry& entry : format.Driver) {
        if (DriveKindTakes(kind, entry)) {
            return &entry;
        }
    }
    return nullptr;
}

const char* FloppyDriveKindName(FloppyDriveKind kind) {
    // With no default case, a compiler can warn when a new kind has no name here; a value outside
    // the enumerators still falls through to "unknown", so the result is never null.
    switch (kind) {
    case FloppyDriveKind::Drive360K:
        return "5.25\" 360K";
    case FloppyDriveKind::Drive1200K:
        return "5.25\" 1.2M";
    case FloppyDriveKind::Drive720K:
        return "3.5\" 720K";
    case FloppyDriveKind::Drive1440K:
        return "3.5\" 1.44M";
    case FloppyDriveKind::Drive2880K:
        return "3.5\" 2.88M";
    case FloppyDriveKind::Unknown:
        break;
    }
    return "unknown";
}
