#pragma once
// The image file: fixed records of 516 bytes with nothing before, between or after them. Record 0
// holds the disk's sector count N in Check; record k (1 to N) holds sector k - 1 in Data behind its
// checksum in Check. Check is a signed 32-bit value, least significant byte first. Pure functions
// of a record's bytes.
#include <cstdint>

constexpr int RecordSize = 516;
constexpr int RecordDataSize = 512;

struct ImageRecord {
    int32_t Check = 0;
    uint8_t Data[RecordDataSize] = {};
};

using StoredRecord = uint8_t[RecordSize];

// A batch of records as stored, moved to or from the image file in one call: the staging buffer
// of the copies, slot n (1 to StagingSlots) being Records[n - 1].
constexpr int StagingSlots = 100;
struct RecordBatch {
    StoredRecord Records[StagingSlots];
};

// The header counts a disk gives: 1 to 65535 sectors, its boot sector's count taken as unsigned;
// and the zero and negative counts of the header-only images written when that count was read as
// a signed 16-bit value. A header beyond these was not written from a disk.
constexpr int32_t LowestHeaderCount = -32768;
constexpr int32_t HighestHeaderCount = 65535;
constexpr bool IsDiskSectorCount(int32_t count) {
    return count >= LowestHeaderCount && count <= HighestHeaderCount;
}
// A header-only image: a count of zero or less holds no sector of the disk it was made from, so it
// is never whole, and no output is made of it.
constexpr bool IsHeaderOnlyCount(int32_t count) {
    return IsDiskSectorCount(count) && count <= 0;
}

// The checksum of a sector that was never read, stored as FF FF FF FF behind 512 zero bytes: the
// checksum of data is never negative, so no sector read can carry it.
constexpr int32_t UnreadCheck = -1;

int32_t StoredCheck(const StoredRecord& record);
void StoreCheck(StoredRecord& record, int32_t check);
// The 512 data bytes of a stored record.
const uint8_t (&RecordData(const StoredRecord& record))[RecordDataSize];
uint8_t (&RecordData(StoredRecord& record))[RecordDataSize];

void EncodeRecord(const ImageRecord& record, StoredRecord& bytes);
void DecodeRecord(const StoredRecord& bytes, ImageRecord& record);

// What a whole sector record holds.
enum class RecordState : uint8_t {
    Good,        // data behind its right checksum
    BadChecksum, // damaged: the checksum stored is not the data's
    NotRead,     // the placeholder of a sector a rescue could not read
};
RecordState StateOfRecord(const StoredRecord& record);
