#pragma once
// One pass over every sector record an image's header calls for: each record's checksum, the
// faults in record order, and the digests of the disk content. verify, info, extract and map all
// start from it; the text and the JSON reports are drawn from what it found.
#include "image/digests.h"
#include "qivtool/image_source.h"
#include "qivtool/record_check.h"

#include <cstdint>
#include <vector>

struct RecordFault {
    RecordFinding Status = RecordFinding::Missing; // BadChecksum, CutShort or Missing
    int64_t Number = 0;     // the record; for Missing, the first of a run that ends the file
    int64_t LastNumber = 0; // Missing: the last record of the run; otherwise Number
    int32_t Stored = 0;     // BadChecksum: the checksum in the file
    int32_t Computed = 0;   // BadChecksum: the checksum of the data
    int Present = 0;        // CutShort: bytes of the record in the file
};

// How far the digests describe the disk: the content is the Data of records 1 to N as they stand.
enum class DigestScope {
    None,   // the header count is no disk's sector count: there is no content to digest
    Exact,  // every record there with its checksum right: the disk's own bytes
    Forced, // as extract --force writes it: bad records as stored, zeros for missing ones
};

struct ImageScan {
    RecordTally Tally;
    std::vector<RecordFault> Faults;
    DigestScope Scope = DigestScope::None;
    DigestPair Digests; // empty strings when Scope is None
};

// Contract: false when a read of the image failed (the reason is on standard error), or when a
// signal ended the scan (nothing said: the command ends as the signal asks).
bool ScanImage(ImageSource& image, ImageScan& scan, bool withSha1 = false);

// Record 1 (the boot sector, read whenever the file holds it, even past a changed header count),
// then the whole image; the image is closed afterwards. False when a read failed (the reason is on
// standard error) or a signal ended the scan.
bool ScanImageAndItsBootRecord(ImageSource& image, CheckedRecord& first, RecordFinding& status,
                               ImageScan& scan, bool withSha1 = false);
