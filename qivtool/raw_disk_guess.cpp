/*
 * Tells a raw FAT disk image from a QIV image by the file's length and its first bytes.
 * LooksLikeRawDisk holds the main test and works on an image whose header is already decoded.
 * IsRawDiskStart runs it on bare bytes through a temporary ImageSource, and IsQivImageFile asks
 * that before it accepts a file by its first two records.
 */
#include "qivtool/raw_disk_guess.h"

#include "qivtool/complain.h"

#include <cinttypes>
#include <cstring>
#include <memory>

namespace {

constexpr int SectorBytes = 512;

bool LooksLikeFatBootSector(const uint8_t (&first)[RecordSize]) {
    const bool jump = (first[0] == 0xEB && first[2] == 0x90) || first[0] == 0xE9;
    const bool signature = first[510] == 0x55 && first[511] == 0xAA;
    // The two bytes are little-endian: 00 02 gives 0x0200, which is 512.
    const unsigned bytesPerSector = first[11] | (first[12] << 8);
    const uint8_t media = first[21];
    const bool fatMedia = media == 0xF0 || media >= 0xF8;
    // A jump or the signature is enough, but the sector size and the media byte must both fit as
    // well.
    return (jump || signature) && bytesPerSector == SectorBytes && fatMedia;
}

} // namespace

bool LooksLikeRawDisk(const ImageSource& image) {
    if (image.Length <= 0 || image.Length % SectorBytes != 0) {
        return false;
    }
    // A length divisible by 512 does not rule out a QIV image: 128 records of 516 bytes are 66048
    // bytes, which is also 129 times 512. A header count that agrees with the length settles it.
    if (IsDiskSectorCount(image.HeaderCount) && ImageLengthFor(image.HeaderCount) == image.Length) {
        return false;
    }
    uint8_t first[RecordSize];
    EncodeRecord(image.Header, first);
    return LooksLikeFatBootSector(first);
}

bool IsRawDiskStart(const char* name, int64_t length, const uint8_t (&first)[512]) {
    const auto probe = std::make_unique<ImageSource>();
    probe->Name = name;
    probe->Length = length;
    StoredRecord record = {};
    memcpy(record, first, sizeof first);
    DecodeRecord(record, probe->Header);
    probe->HeaderCount = probe->Header.Check;
    if (LooksLikeRawDisk(*probe)) {
        return true;
    }
    const int32_t count = probe->HeaderCount;
    const bool counted = IsDiskSectorCount(count) && count > 0;
    return length % SectorBytes == 0 && !counted;
}

// `count` is set before the last tests, so it holds a sector count to rely on only when true is
// returned.
bool IsQivImageFile(const char* name, int32_t& count) {
    count = 0;
    ImageReader reader;
    if (OpenImage(reader, name, false) != 0) {
        CloseImage(reader);
        return false;
    }
    const auto batch = std::make_unique<RecordBatch>();
    int32_t got = 0;
    int partial = 0;
    (void)ReadRecords(reader, 0, 2, *batch, got, partial);
    CloseImage(reader);
    if (got < 1) {
        return false;
    }
    uint8_t first[SectorBytes];
    memcpy(first, batch->Records[0], sizeof first);
    count = StoredCheck(batch->Records[0]);
    if (count < 1 || count > HighestHeaderCount || IsRawDiskStart(name, reader.Length, first)) {
        return false;
    }
    // A length that does not fit the count is forgiven when a second record was read and its
    // checksum is not bad, so an image cut short later on still passes. A NotRead placeholder
    // there passes too.
    return reader.Length == ImageLengthFor(count) ||
           (got == 2 && StateOfRecord(batch->Records[1]) != RecordState::BadChecksum);
}

std::string ComplainRawDisk(const ImageSource& image) {
    return Complain(image.Name,
                    "looks like a raw disk image (%" PRId64
                    " sectors of 512 bytes behind a FAT boot sector), not a QIV image; "
                    "'qivtool pack %s IMAGE' makes a QIV image of it",
                    image.Length / SectorBytes, image.Name);
}
