/*
 * Works out from the bytes of a drive and an image, both held as strings, how a copy between them
 * must end. DiskToImage and ImageToDrive each run a chain of checks and return at the first that
 * fails, so the order of the checks decides which ending is expected when several apply. The boot
 * field readers and little-endian helpers index without a bounds check; both functions therefore
 * compare sizes first. Nothing is kept between calls: the result travels in the Outcome.
 */
#include "campaign/disk_model.h"

#include <sstream>
#include <utility>

namespace campaign {

namespace {

// Bit n lands at bit 7 - n: 0x01 becomes 0x80, and 0x1E becomes 0x78.
uint8_t Reversed(uint8_t value) {
    uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (value & (1u << bit)) {
            out = static_cast<uint8_t>(out | (0x80u >> bit));
        }
    }
    return out;
}

// The cast to unsigned keeps a char of 0x80 or more from being sign-extended when the callers
// widen and shift it. `at` must lie inside `bytes`.
uint8_t Byte(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]);
}

// The sectors that a regular file standing in for a drive holds whole.
int WholeSectors(const std::string& drive) {
    // The division drops a partial last sector: 1000 bytes hold 1.
    return static_cast<int>(drive.size() / SectorBytes);
}

// A count, and the name of the PC floppy format of that many sectors.
std::string CountAndFormat(int64_t count, const std::string& noun = "") {
    static const std::pair<int64_t, const char*> Formats[] = {
        {320, "160K"},   {360, "180K"},   {640, "320K"},   {720, "360K"},
        {1440, "720K"},  {1600, "800K"},  {1640, "820K"},  {2400, "1.2M"},
        {2880, "1.44M"}, {3360, "1.68M"}, {3444, "1.72M"}, {5760, "2.88M"},
    };
    // 720 with the noun " sectors" gives "720 sectors (360K)", while 721 matches no format and
    // stays "721 sectors". A negative count, which an image header can hold, is printed as it
    // stands.
    std::string text = std::to_string(count) + noun;
    for (const auto& [sectors, name] : Formats) {
        if (sectors == count) {
            text += std::string(" (") + name + ")";
        }
    }
    return text;
}

// A sector size a disk can have, though not the one an image holds; anything else is no boot
// sector at all.
std::string SectorSizeWords(uint16_t bytesPerSector) {
    // The sizes tried are powers of two from 128 to 4096. 512 would match as well, so callers come
    // here only after finding the field different from 512.
    for (unsigned size = 128; size <= 4096; size *= 2) {
        if (bytesPerSector == size) {
            return "Its boot sector gives " + std::to_string(size) +
                   " bytes per sector; only 512-byte sectors are copied.\n";
        }
    }
    // DiskToImage searches for the words "no boot sector" to recognise this answer, so a change of
    // wording here must be made there too.
    return "Its first sector holds no boot sector: it is not formatted, or not for DOS.\n";
}

// After the words of a disk without a DOS boot sector that was to be imaged: the rescue that
// images it all the same, with the floppy format of the drive's size where it has one.
std::string WayToImageWords(const std::string& drive) {
    const std::string sized = drive.size() % SectorBytes == 0
                                  ? CountAndFormat(static_cast<int64_t>(drive.size() / SectorBytes))
                                  : "";
    // In "720 (360K)" the parenthesis is at 4 and the length is 10, so 10 - 4 - 2 = 4 characters
    // from position 5 give "360K". A size with no named format, or not a multiple of 512, has no
    // parenthesis and leaves the format empty.
    const size_t open = sized.find('(');
    const std::string format =
        open == std::string::npos ? "" : sized.substr(open + 1, sized.size() - open - 2);
    return "\"qivtool rescue DRIVE IMAGE --geometry " + (format.empty() ? "FORMAT" : format) +
           "\" images it as it is" +
           (format.empty() ? "; qivtool formats lists the formats.\n" : ".\n");
}

// The drive that could not be read: a path that names nothing, or a file shorter than a sector.
std::string NoDiskWords(const std::optional<std::string>& drive) {
    return drive ? "DRIVE: the disk ends before sector 0\n" : "DRIVE: No such file or directory\n";
}

} // namespace

// Each byte is summed on its own, so the result depends on which bytes occur and not on their
// order. The sum is at most 512 * 65535 = 33553920, which fits an int32_t and is never negative.
int32_t Checksum(const char* sector) {
    uint32_t sum = 0;
    for (int i = 0; i < SectorBytes; ++i) {
        // A byte 0x01 starts as 0x80; seven passes shift it down to 1, and the eighth shifts that
        // out and leaves 0x8408, which is 33800. A zero byte adds nothing.
        uint16_t state = Reversed(static_cast<uint8_t>(sector[i]));
        for (int pass = 0; pass < 8; ++pass) {
            state = (state & 1) ? static_cast<uint16_t>((state >> 1) ^ 0x8408)
                                : static_cast<uint16_t>(state >> 1);
        }
        sum += state;
    }
    return static_cast<int32_t>(sum);
}

// Low byte first: a count of 720 (0x02D0) puts 0xD0 in byte 19 and 0x02 in byte 20. The string
// must already hold at least 21 bytes, and bytes 32-35 are left alone.
void SetBootFields(std::string& disk, uint16_t bytesPerSector, uint16_t countField) {
    disk[11] = static_cast<char>(bytesPerSector & 0xFF);
    disk[12] = static_cast<char>(bytesPerSector >> 8);
    disk[19] = static_cast<char>(countField & 0xFF);
    disk[20] = static_cast<char>(countField >> 8);
}

uint16_t BytesPerSector(const std::string& disk) {
    return static_cast<uint16_t>(Byte(disk, 11) | (Byte(disk, 12) << 8));
}

uint16_t CountField(const std::string& disk) {
    return static_cast<uint16_t>(Byte(disk, 19) | (Byte(disk, 20) << 8));
}

uint32_t LargeCountField(const std::string& disk) {
    uint32_t count = 0;
    for (size_t i = 0; i < 4; ++i) {
        count |= static_cast<uint32_t>(Byte(disk, 32 + i)) << (8 * i);
    }
    return count;
}

std::string LittleEndian32(int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        out[static_cast<size_t>(i)] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    return out;
}

int32_t ReadLittleEndian32(const std::string& bytes, size_t at) {
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i) {
        bits |= static_cast<uint32_t>(Byte(bytes, at + i)) << (8 * i);
    }
    // Four 0xFF bytes come back as -1, the value the placeholder test in ImageToDrive compares
    // with.
    return static_cast<int32_t>(bits);
}

std::string Record(const std::string& sector) {
    return LittleEndian32(Checksum(sector.data())) + sector;
}

// The header fills 4 + 512 bytes, as much as a record, so the record of sector s starts at (s + 1)
// * 516, and 720 records make 721 * 516 = 372036 bytes. `disk` must hold `records` whole sectors,
// since Checksum reads 512 bytes of each.
std::string ImageOf(const std::string& disk, int32_t count, int records) {
    std::string image = LittleEndian32(count) + std::string(SectorBytes, '\0');
    for (int s = 0; s < records; ++s) {
        image += Record(disk.substr(static_cast<size_t>(s) * SectorBytes, SectorBytes));
    }
    return image;
}

const char* EndingName(Ending ending) {
    switch (ending) {
    case Ending::Completed:
        return "completed";
    case Ending::NoDisk:
        return "no disk";
    case Ending::UnknownSectorSize:
        return "unknown sector size";
    case Ending::NoCount:
        return "no sector count";
    case Ending::TooLarge:
        return "too many sectors";
    case Ending::LargeFieldOnly:
        return "count only in the 32-bit field";
    case Ending::SizeMismatch:
        return "size mismatch";
    case Ending::BadRecord:
        return "bad record";
    case Ending::ReadFailure:
        return "read failure";
    case Ending::WriteFailure:
        return "write failure";
    case Ending::ShortRecord:
        return "short record (run-time error 100)";
    }
    return "?";
}

std::string Outcome::Describe() const {
    std::ostringstream out;
    out << "expected: " << EndingName(How);
    if (How == Ending::BadRecord) {
        out << " #" << BadRecord;
    }
    if (How == Ending::ReadFailure || How == Ending::WriteFailure) {
        out << " at sector " << FailedSector;
    }
    // ImageToDrive never sets Records, so this part appears for disk to image only, as in "image
    // of header 720 and 700 records kept in NAME.part".
    if (Records) {
        out << ", image of header " << HeaderCount << " and " << *Records << " records"
            << (Kept ? " kept in NAME.part" : "");
    }
    return out.str();
}

Outcome DiskToImage(const std::optional<std::string>& drive) {
    Outcome outcome;
    // Once 512 bytes are known to be there, the boot fields up to byte 35 can be read.
    if (!drive || drive->size() < SectorBytes) {
        outcome.How = Ending::NoDisk;
        outcome.Words = NoDiskWords(drive);
        return outcome;
    }
    if (BytesPerSector(*drive) != SectorBytes) {
        outcome.How = Ending::UnknownSectorSize;
        outcome.Words = SectorSizeWords(BytesPerSector(*drive));
        // Only a disk without a boot sector gets the rescue hint; one that gives, say, 1024 bytes
        // per sector does not.
        if (outcome.Words.find("no boot sector") != std::string::npos) {
            outcome.Words += WayToImageWords(*drive);
        }
        return outcome;
    }
    const int total = CountField(*drive);
    if (total == 0) {
        const uint32_t large = LargeCountField(*drive);
        // A 32-bit count of 70000 is TooLarge, 5760 is LargeFieldOnly and 0 is NoCount. Records
        // stays empty in all three, which means that no image file may appear.
        outcome.How = large > 65535 ? Ending::TooLarge
                      : large != 0  ? Ending::LargeFieldOnly
                                    : Ending::NoCount;
        return outcome;
    }
    // Set before the size check, so a copy that breaks off still carries the full count in its
    // header.
    outcome.HeaderCount = total;
    const int whole = WholeSectors(*drive);
    if (total > whole) {
        // Every read of the first sector the drive lacks fails; every sector before it is kept.
        outcome.How = Ending::ReadFailure;
        // Sectors count from 0, so the number of whole sectors is also the number of the first one
        // lacking: a disk claiming 720 but holding 700 fails at sector 700 with 700 records kept.
        outcome.FailedSector = whole;
        outcome.Words = "DRIVE: the disk ends before sector " + std::to_string(whole) + "\n";
        outcome.Records = whole;
        outcome.Kept = true;
        return outcome;
    }
    // How is still Completed, its default. Sectors of the drive beyond the count are not expected
    // in the image.
    outcome.Records = total;
    return outcome;
}

Outcome ImageToDrive(const std::string& image, const std::optional<std::string>& drive) {
    Outcome outcome;
    if (!drive || drive->size() < SectorBytes) {
        outcome.How = Ending::NoDisk;
        outcome.Words = NoDiskWords(drive);
        outcome.Drive = drive.value_or("");
        return outcome;
    }
    // Filled in before the remaining checks, so each later return hands back the drive unchanged.
    outcome.Drive = *drive;
    // Without a whole header there is no count to compare. This comes before the sector size
    // check, so a short image decides the ending even when the boot sector is bad too.
    if (image.size() < RecordBytes) {
        outcome.How = Ending::ShortRecord;
        return outcome;
    }
    if (BytesPerSector(*drive) != SectorBytes) {
        outcome.How = Ending::UnknownSectorSize;
        outcome.Words = SectorSizeWords(BytesPerSector(*drive));
        return outcome;
    }
    // The disk's count is the one in bytes 19-20: 0 there matches no image.
    const int total = CountField(*drive);
    const int32_t header = ReadLittleEndian32(image, 0);
    // A drive larger than its own count passes; only one smaller than it is refused. A negative
    // header can't match, as the disk's count lies between 0 and 65535.
    if (total == 0 || header != total || WholeSectors(*drive) < total) {
        outcome.How = Ending::SizeMismatch;
        // Both sizes, and what the disk's is made of.
        if (total == 0) {
            outcome.Words = "The disk gives no sector count, ";
        } else if (WholeSectors(*drive) < total) {
            outcome.Words = "The disk claims " + CountAndFormat(total, " sectors") + " but holds " +
                            std::to_string(WholeSectors(*drive)) + ", ";
        } else {
            outcome.Words = "The disk has " + CountAndFormat(total, " sectors") + ", ";
        }
        // A full line reads "The disk claims 2880 sectors (1.44M) but holds 1440, the image 2880
        // (1.44M)."
        outcome.Words += "the image " + CountAndFormat(header) + ".\n";
        return outcome;
    }
    // Every record is read and verified before any sector is written.
    for (int sector = 0; sector < total; ++sector) {
        // The + 1 steps over the header: sector 0 is at byte 516.
        const size_t at = static_cast<size_t>(sector + 1) * RecordBytes;
        // Tested per sector and not once for the whole image, so a damaged record ahead of the
        // missing part is reported as BadRecord and not as ShortRecord.
        if (image.size() < at + RecordBytes) {
            outcome.How = Ending::ShortRecord;
            return outcome;
        }
        if (Checksum(image.data() + at + 4) != ReadLittleEndian32(image, at)) {
            outcome.How = Ending::BadRecord;
            // Records are numbered from 1, the header being in place 0: sector 149 is record 150.
            outcome.BadRecord = sector + 1;
            // A check of all ones before 512 zeros holds the place of a sector never read.
            const bool placeholder =
                ReadLittleEndian32(image, at) == -1 &&
                image.compare(at + 4, SectorBytes, std::string(SectorBytes, '\0')) == 0;
            const std::string record =
                "Record " + std::to_string(sector + 1) + " (sector " + std::to_string(sector) + ")";
            // Such a placeholder always fails the comparison above, since 512 zeros sum to 0 and
            // not to -1.
            outcome.Words = placeholder
                                ? record + " was never read: the image is an unfinished "
                                           "rescue;\n\"qivtool map IMAGE\" shows what it lacks.\n"
                                : record + " is damaged: its checksum is not its data's.\n";
            return outcome;
        }
    }
    // The first loop has proved that every record is present, so no bounds test is needed here.
    // Equal lengths are replaced, so the drive keeps its size and the bytes past `total` sectors.
    for (int sector = 0; sector < total; ++sector) {
        const size_t at = static_cast<size_t>(sector + 1) * RecordBytes + 4;
        outcome.Drive.replace(static_cast<size_t>(sector) * SectorBytes, SectorBytes, image, at,
                              SectorBytes);
    }
    return outcome;
}

} // namespace campaign
