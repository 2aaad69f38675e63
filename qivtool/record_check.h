#pragma once
// The test of one sector record of an image against its checksum, the tally of a whole image's
// records, and the verdict drawn from it.
#include "qivtool/image_source.h"

#include <cstdint>
#include <string>

// NotRead: the placeholder a rescue keeps for a sector it could not read (FF FF FF FF behind 512
// zero bytes): missing, not damaged.
enum class RecordFinding { Good, BadChecksum, NotRead, CutShort, Missing, ReadFailed };

struct CheckedRecord {
    RecordFinding Status = RecordFinding::Missing;
    ImageRecord Record;   // as stored: Good and BadChecksum
    int32_t Computed = 0; // the checksum of Record.Data
    int Present = 0;      // bytes of the record in the file: CutShort
};

// Reads sector record `number` and tests its checksum.
RecordFinding CheckRecord(ImageSource& image, int64_t number, CheckedRecord& checked);

struct RecordTally {
    int64_t Expected = 0; // the sector records the header count calls for
    int64_t Good = 0;
    int64_t Bad = 0;      // stored checksum wrong
    int64_t NotRead = 0;  // a rescue's placeholder: the sector was never read
    int64_t CutShort = 0; // the file ends inside the record
    int64_t Missing = 0;  // the file ends before the record
};

// Whole: a header count a disk can have, above 0, every record there with its checksum right, and
// the file exactly as long as the count requires.
bool ImageIsWhole(const ImageSource& image, const RecordTally& tally);

// "720 sectors, every checksum right, 372036 bytes" for a whole image; otherwise the count of each
// kind of fault after the sector count, "720 sectors; 1 bad, 2 not read, 3 missing" (missing: the
// file ends before or inside the record), with "too long" for bytes behind the last record, or
// "header count 70000 is no disk's sector count". At most 66 characters.
std::string DescribeImage(const ImageSource& image, const RecordTally& tally);
