#pragma once
// The test of one sector record of an image against its checksum, the tally of a whole image's
// records, and whether they make the image whole.
#include "image/image_source.h"

#include <cstdint>

// NotRead: the placeholder a rescue keeps for a sector it could not read (FF FF FF FF behind 512
// zero bytes): missing, not damaged.
enum class RecordFinding { Good, BadChecksum, NotRead, CutShort, Missing, ReadFailed };

struct CheckedRecord {
    RecordFinding Status = RecordFinding::Missing;
    ImageRecord Record;   // as stored: Good and BadChecksum
    int32_t Computed = 0; // the checksum of Record.Data
    int Present = 0;      // bytes of the record in the file: CutShort
};

// Reads sector record `number` and tests its checksum; ReadFailed with `failure` set when the read
// failed.
RecordFinding CheckRecord(ImageSource& image, int64_t number, CheckedRecord& checked,
                          ImageFailure& failure);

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
