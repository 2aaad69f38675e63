// Telling a raw disk image from a QIV image by its first sector and its length.
#include "image/raw_disk.h"

#include "disk/boot.h"
#include "image/reader.h"

#include <cstring>
#include <memory>

namespace {

// Decides from a file's first 512 bytes and its length whether it is a raw disk or a QIV image.
// The same bytes are read two ways, as a FAT boot sector and as a header record whose first four
// bytes are a sector count, and the length helps choose between them. The check by file name reads
// up to two records, rules out a raw disk's start, then wants proof from the length or from record
// 1.
constexpr int SectorBytes = SectorSize;

bool LooksLikeFatBootSector(const uint8_t (&first)[SectorBytes]) {
    const bool jump = (first[0] == 0xEB && first[2] == 0x90) || first[0] == 0xE9;
    const bool signature = first[510] == 0x55 && first[511] == 0xAA;
    const BootSectorFields boot = ParseBootSector(first);
    const uint8_t media = boot.MediaDescriptor;
    const bool fatMedia = media == 0xF0 || media >= 0xF8;
    return (jump || signature) && boot.BytesPerSector == SectorBytes && fatMedia;
}

// The header count a QIV image would keep in these bytes: record 0's Check.
int32_t HeaderCountIn(const uint8_t (&first)[SectorBytes]) {
    // A stored record is four bytes longer than a sector, so its tail stays zero; StoredCheck
    // reads only the first four bytes.
    StoredRecord record = {};
    memcpy(record, first, sizeof first);
    return StoredCheck(record);
}

} // namespace

bool LooksLikeRawDisk(int64_t length, const uint8_t (&first)[SectorBytes]) {
    if (length <= 0 || length % SectorBytes != 0) {
        return false;
    }
    const int32_t count = HeaderCountIn(first);
    // Being a multiple of 512 does not rule out a QIV image: a count of 127 needs 128 * 516 =
    // 66048 bytes, which is also 129 * 512.
    if (IsDiskSectorCount(count) && ImageLengthFor(count) == length) {
        return false;
    }
    return LooksLikeFatBootSector(first);
}

bool IsRawDiskStart(int64_t length, const uint8_t (&first)[SectorBytes]) {
    if (LooksLikeRawDisk(length, first)) {
        return true;
    }
    const int32_t count = HeaderCountIn(first);
    const bool counted = IsDiskSectorCount(count) && count > 0;
    return length % SectorBytes == 0 && !counted;
}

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
    // From here `count` is set even when the answer is false, so a caller must go by the result.
    count = StoredCheck(batch->Records[0]);
    if (count < 1 || count > HighestHeaderCount || IsRawDiskStart(reader.Length, first)) {
        return false;
    }
    // With the exact length a damaged record 1 is still accepted; a cut or padded file must have a
    // record 1 that is not damaged.
    return reader.Length == ImageLengthFor(count) ||
           (got == 2 && StateOfRecord(batch->Records[1]) != RecordState::BadChecksum);
}
