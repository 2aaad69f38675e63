// One record tested against its checksum, and the verdict on a whole image's tally.
#include "image/record_check.h"

#include "image/checksum.h"

// Reads one record and turns the outcome into a finding, kept in `checked` and also returned. A
// record that did not arrive whole returns early, leaving Computed as the caller had it; a whole
// one is classified by StateOfRecord. The verdict on an image then rests on a tally its caller has
// gathered over all records.
RecordFinding CheckRecord(ImageSource& image, int64_t number, CheckedRecord& checked,
                          ImageFailure& failure) {
    checked.Present = 0;
    switch (ReadImageRecord(image, number, checked.Record, checked.Present, failure)) {
    case RecordRead::Whole:
        break;
    case RecordRead::CutShort:
        return checked.Status = RecordFinding::CutShort;
    case RecordRead::Missing:
        return checked.Status = RecordFinding::Missing;
    case RecordRead::Failed:
        return checked.Status = RecordFinding::ReadFailed;
    }
    checked.Present = RecordSize;
    checked.Computed = SectorChecksum(checked.Record.Data);
    // StateOfRecord takes stored bytes, so the decoded record is encoded again for it.
    StoredRecord bytes;
    EncodeRecord(checked.Record, bytes);
    switch (StateOfRecord(bytes)) {
    case RecordState::Good:
        checked.Status = RecordFinding::Good;
        break;
    case RecordState::BadChecksum:
        checked.Status = RecordFinding::BadChecksum;
        break;
    case RecordState::NotRead:
        checked.Status = RecordFinding::NotRead;
        break;
    }
    return checked.Status;
}

bool ImageIsWhole(const ImageSource& image, const RecordTally& tally) {
    // IsDiskSectorCount also admits zero and negative counts, hence the separate lower bound.
    // Expected and Good are not consulted, so the tally must come from a complete scan. A count of
    // 720 needs 721 * 516 = 372036 bytes.
    return image.HeaderCount >= 1 && IsDiskSectorCount(image.HeaderCount) && tally.Bad == 0 &&
           tally.NotRead == 0 && tally.CutShort == 0 && tally.Missing == 0 &&
           image.Length == ImageLengthFor(image.HeaderCount);
}
