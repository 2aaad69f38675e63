#pragma once
// The test of the sector records of an image against their checksums and against the header
// count, and the lines that name each fault. verify, extract and compare all list faults this way.
#include "qivtool/image_source.h"

#include <cstdint>
#include <cstdio>
#include <string>

enum class RecordStatus { Good, BadChecksum, CutShort, Missing, ReadFailed };

struct CheckedRecord {
    RecordStatus Status = RecordStatus::Missing;
    ImageRecord Record;   // as stored: Good and BadChecksum
    int32_t Computed = 0; // the checksum of Record.Data
    int Present = 0;      // bytes of the record in the file: CutShort
};

// Reads sector record `number` and tests its checksum.
RecordStatus CheckRecord(const ImageSource& image, int64_t number, CheckedRecord& checked);

// "record 5 (sector 4): bad checksum ..." on `out`, for a record that is not Good.
void PrintRecordFault(FILE* out, int64_t number, const CheckedRecord& checked);
// The records from `first` to `last`, all missing from the file, in one line.
void PrintMissingRecords(FILE* out, int64_t first, int64_t last);

struct RecordTally {
    int64_t Expected = 0; // the sector records the header count calls for
    int64_t Good = 0;
    int64_t Bad = 0;      // stored checksum wrong
    int64_t CutShort = 0; // the file ends inside the record
    int64_t Missing = 0;  // the file ends before the record
};

// Tests every sector record the header calls for; with `list`, names each fault on standard
// output, and a header count or file length that does not fit. False when a read failed.
bool CheckAllRecords(const ImageSource& image, RecordTally& tally, bool list);

// Whole: a header count a disk can have, every record there with its checksum right, and the file
// exactly as long as the count requires.
bool ImageIsWhole(const ImageSource& image, const RecordTally& tally);

// "720 sectors; 1 bad checksum; 3 missing; 1548 bytes short of 372036" — the faults after the
// sector count, or "720 sectors, every checksum right, 372036 bytes" for a whole image.
std::string DescribeImage(const ImageSource& image, const RecordTally& tally);
