// Reading an image file: its header, its records a batch at a time, and the one scan.
#include "image/reader.h"

#include <cstring>

uint16_t OpenImage(ImageReader& image, const char* name, bool shared) {
    image = ImageReader{};
    uint16_t code = FileOpenForReading(image.File, name, shared);
    if (code == 0) {
        code = FileLength(image.File, image.Length);
    }
    return code;
}

uint16_t ReadImageHeader(ImageReader& image) {
    size_t got = 0;
    const uint16_t code = FileReadAt(image.File, 0, image.Header, RecordSize, got);
    // After a failed read the count is 0, so stale or partial header bytes never pass for a sector
    // count.
    image.HeaderCount = code == 0 ? StoredCheck(image.Header) : 0;
    return code;
}

uint16_t ReadRecords(ImageReader& image, int32_t first, int32_t count, RecordBatch& batch,
                     int32_t& got, int& partial) {
    got = 0;
    partial = 0;
    if (count < 0 || count > StagingSlots || first < 0) {
        return 201; // as a failed bounds test: no caller asks for more than a batch
    }
    size_t bytes = 0;
    // The offset is worked in 64 bits: from record 4161791 on it would overflow 32.
    const uint16_t code =
        FileReadAt(image.File, static_cast<int64_t>(first) * RecordSize, batch.Records[0],
                   static_cast<size_t>(count) * RecordSize, bytes);
    // 1100 bytes, for example, are 2 whole records and 68 bytes of a third.
    got = static_cast<int32_t>(bytes / RecordSize);
    partial = static_cast<int>(bytes % RecordSize);
    return code;
}

void CloseImage(ImageReader& image) {
    (void)FileClose(image.File);
}

uint16_t ScanRecords(ImageReader& image, int32_t count, RecordBatch& batch,
                     RecordVisitor& visitor) {
    const int64_t records = SectorRecordsFor(count);
    // Only the records the file held, whole or in part, when it was opened are read: a file that
    // grows while it is read cannot keep the scan going for ever. The rest are missing.
    const int64_t held =
        image.Length > RecordSize ? (image.Length - RecordSize + RecordSize - 1) / RecordSize : 0;
    const int64_t readable = records < held ? records : held;
    for (int64_t first = 1; first <= readable; first += StagingSlots) {
        const int32_t asked = static_cast<int32_t>(
            readable - first + 1 < StagingSlots ? readable - first + 1 : StagingSlots);
        int32_t got = 0;
        int partial = 0;
        const uint16_t code =
            ReadRecords(image, static_cast<int32_t>(first), asked, batch, got, partial);
        if (code != 0 && code != CodeShortRead) {
            return code;
        }
        for (int32_t i = 0; i < got; ++i) {
            const StoredRecord& record = batch.Records[i];
            RecordStatus status = RecordStatus::Good;
            switch (StateOfRecord(record)) {
            case RecordState::Good:
                break;
            case RecordState::BadChecksum:
                status = RecordStatus::BadChecksum;
                break;
            case RecordState::NotRead:
                status = RecordStatus::NotRead;
                break;
            }
            if (!visitor.Record(static_cast<int32_t>(first) + i, status, record, RecordSize)) {
                return 0;
            }
        }
        if (got < asked) {
            int32_t next = static_cast<int32_t>(first) + got;
            if (partial > 0) {
                if (!visitor.Record(next, RecordStatus::CutShort, batch.Records[got], partial)) {
                    return 0;
                }
                ++next;
            }
            if (next <= records) {
                visitor.Missing(next, static_cast<int32_t>(records));
            }
            return 0;
        }
    }
    if (readable < records) {
        visitor.Missing(static_cast<int32_t>(readable + 1), static_cast<int32_t>(records));
    }
    return 0;
}

uint64_t BatchFingerprint(const RecordBatch& batch, int32_t count) {
    // Four independent lanes of multiply and rotate over 8-byte words, folded at the end: a change
    // anywhere changes the result, at the speed of a memory read.
    uint64_t lanes[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                         0x27D4EB2F165667C5ull};
    const size_t length = static_cast<size_t>(count < 0 ? 0 : count) * RecordSize;
    const uint8_t* bytes = batch.Records[0];
    size_t at = 0;
    // One record of 516 bytes makes 16 rounds of 32 bytes and leaves 4 for the byte loop below.
    for (; at + 32 <= length; at += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            uint64_t word;
            memcpy(&word, bytes + at + 8 * lane, sizeof word);
            lanes[lane] = (lanes[lane] ^ word) * 0x9FB21C651E98DF25ull;
            // Multiplying carries a change only towards higher bits; the rotation brings it back
            // down.
            lanes[lane] = (lanes[lane] << 29) | (lanes[lane] >> 35);
        }
    }
    uint64_t folded = length;
    for (; at < length; ++at) {
        folded = (folded ^ bytes[at]) * 0x100000001B3ull;
    }
    for (uint64_t lane : lanes) {
        folded = (folded ^ lane) * 0x9FB21C651E98DF25ull;
        folded ^= folded >> 32;
    }
    return folded;
}
