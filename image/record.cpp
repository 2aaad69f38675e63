// A record's checksum field, its data, and what a whole record holds.
#include "image/record.h"

#include "image/checksum.h"

#include <cstring>

// Converts between a record's 516 stored bytes and its two parts, a little-endian check value and
// 512 data bytes, and classifies a whole record. The check is put together byte by byte, so the
// host's byte order plays no part: D0 02 00 00 gives 720. Encoding, decoding and classifying all
// go through the same check and data accessors, which keeps the layout in one place.
int32_t StoredCheck(const StoredRecord& record) {
    uint32_t check = 0;
    for (int i = 0; i < 4; ++i) {
        check |= static_cast<uint32_t>(record[i]) << (8 * i);
    }
    return static_cast<int32_t>(check);
}

void StoreCheck(StoredRecord& record, int32_t check) {
    // Unsigned, so that a negative check shifts plainly: -1 is stored as FF FF FF FF.
    const uint32_t value = static_cast<uint32_t>(check);
    for (int i = 0; i < 4; ++i) {
        record[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A view into the record from byte 4 on, not a copy, so it is valid only as long as the record is.
const uint8_t (&RecordData(const StoredRecord& record))[RecordDataSize] {
    return *reinterpret_cast<const uint8_t(*)[RecordDataSize]>(record + 4);
}

uint8_t (&RecordData(StoredRecord& record))[RecordDataSize] {
    return *reinterpret_cast<uint8_t(*)[RecordDataSize]>(record + 4);
}

void EncodeRecord(const ImageRecord& record, StoredRecord& bytes) {
    StoreCheck(bytes, record.Check);
    memcpy(RecordData(bytes), record.Data, RecordDataSize);
}

void DecodeRecord(const StoredRecord& bytes, ImageRecord& record) {
    record.Check = StoredCheck(bytes);
    memcpy(record.Data, RecordData(bytes), RecordDataSize);
}

RecordState StateOfRecord(const StoredRecord& record) {
    const int32_t check = StoredCheck(record);
    const uint8_t(&data)[RecordDataSize] = RecordData(record);
    if (SectorChecksum(data) == check) {
        return RecordState::Good;
    }
    // The check value alone does not make a placeholder: one nonzero data byte behind FF FF FF FF
    // makes the record BadChecksum.
    if (check == UnreadCheck) {
        bool zeros = true;
        for (uint8_t byte : data) {
            zeros = zeros && byte == 0;
        }
        if (zeros) {
            return RecordState::NotRead;
        }
    }
    return RecordState::BadChecksum;
}
