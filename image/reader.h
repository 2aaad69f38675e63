#pragma once
// An image file read: its length, its header, its records a batch a call, and the one scan over
// every sector record that each check of an image makes.
#include "image/record.h"
#include "platform/file_io.h"

#include <cstdint>

struct ImageReader {
    FileHandle File;
    int64_t Length = 0;       // bytes in the file when it was opened
    int32_t HeaderCount = 0;  // Check of record 0: the sector count N
    StoredRecord Header = {}; // record 0 as stored
};

// Opens an existing image for reading only and measures it; with `shared`, holds the shared lock
// that keeps every writer of the name away while it is held.
uint16_t OpenImage(ImageReader& image, const char* name, bool shared);
// Record 0 into Header and HeaderCount: 100 when the file holds less than a record.
uint16_t ReadImageHeader(ImageReader& image);
// Records `first` to `first + count - 1` (count at most StagingSlots) into batch.Records[0 ..] in
// one call; `got` tells how many arrived whole, `partial` the bytes of the one after them that the
// file ends inside. 100 when the file ends before the last of them.
uint16_t ReadRecords(ImageReader& image, int32_t first, int32_t count, RecordBatch& batch,
                     int32_t& got, int& partial);
void CloseImage(ImageReader& image);

// The sector records a header count calls for; a zero or negative count calls for none, as a disk
// with such a count gives an image of the header record alone.
constexpr int64_t SectorRecordsFor(int32_t count) {
    return count > 0 ? count : 0;
}
// The length of a complete image with this header count.
constexpr int64_t ImageLengthFor(int32_t count) {
    return (SectorRecordsFor(count) + 1) * RecordSize;
}

enum class RecordStatus : uint8_t {
    Good,        // data behind its right checksum
    BadChecksum, // damaged
    NotRead,     // a rescue's placeholder for a sector it could not read
    CutShort,    // the file ends inside the record
};

struct RecordVisitor {
    // A record the file holds, as stored (`present` bytes of it when CutShort). False ends the
    // scan.
    virtual bool Record(int32_t number, RecordStatus status, const StoredRecord& bytes,
                        int present) = 0;
    // The records `first` to `last`, which the file ends before.
    virtual void Missing(int32_t first, int32_t last) = 0;

  protected:
    ~RecordVisitor() = default;
};

// Every sector record that `count` calls for, in order, a batch a read through `batch`; those past
// the file's length when it was opened are missing. 0, or the failure code of a read that failed
// (the file merely ending is no failure).
uint16_t ScanRecords(ImageReader& image, int32_t count, RecordBatch& batch, RecordVisitor& visitor);

// A fingerprint of `count` records of a batch as stored: what a copy proves first and finds again
// before it writes them.
uint64_t BatchFingerprint(const RecordBatch& batch, int32_t count);
