#pragma once
// One pass over every sector record an image's header calls for: each record's checksum, the
// faults in record order, and, where they are asked for, the digests of the disk content. Every
// look at a whole image starts from it; the reports are drawn from what it found.
#include "image/digests.h"
#include "image/image_source.h"
#include "image/record_check.h"

#include <cstdint>
#include <string>
#include <vector>

struct RecordFault {
    RecordFinding Status = RecordFinding::Missing; // BadChecksum, CutShort or Missing
    int64_t Number = 0;     // the record; for Missing, the first of a run that ends the file
    int64_t LastNumber = 0; // Missing: the last record of the run; otherwise Number
    int32_t Stored = 0;     // BadChecksum: the checksum in the file
    int32_t Computed = 0;   // BadChecksum: the checksum of the data
    int Present = 0;        // CutShort: bytes of the record in the file
};

// The digests a scan computes: only those a report shows, as they take most of a scan's time.
enum class ScanDigests : uint8_t {
    None,
    Fixity,        // SHA-256 and MD5
    FixityAndSha1, // and SHA-1, as an acquisition record may hold it
};

// How far the digests describe the disk: the content is the Data of records 1 to N as they stand.
enum class DigestScope {
    None,   // no digests: none were asked for, or the header count is no disk's sector count
    Exact,  // every record there with its checksum right: the disk's own bytes
    Forced, // as extract --force writes it: bad records as stored, zeros for missing ones
};

struct ImageScan {
    RecordTally Tally;
    std::vector<RecordFault> Faults;
    DigestScope Scope = DigestScope::None;
    DigestPair Digests; // empty strings when Scope is None
    // The SHA-256 of the file itself, every byte up to its length when it was opened, header and
    // surplus included: what sha256sum gives for it and a manifest of the files lists. Empty
    // unless asked for.
    std::string FileSha256;
};

// False when a read of the image failed (`failure` says why), or when a signal ended the scan
// (`failure` None: the command ends as the signal asks).
bool ScanImage(ImageSource& image, ImageScan& scan, ScanDigests digests, ImageFailure& failure);
// The same, and FileSha256 from the same reads (the bytes behind the last record the header calls
// for read after them), so that the digest and the checks describe one reading of the file.
bool ScanImageAndFile(ImageSource& image, ImageScan& scan, ScanDigests digests,
                      ImageFailure& failure);

// Record 1 (the boot sector, read whenever the file holds it, even past a changed header count),
// then the whole image; the image is closed afterwards. False as ScanImage's.
bool ScanImageAndItsBootRecord(ImageSource& image, CheckedRecord& first, RecordFinding& status,
                               ImageScan& scan, ScanDigests digests, ImageFailure& failure);
