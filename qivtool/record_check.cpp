/*
 * Classifies single sector records and draws a verdict on the image from their totals. CheckRecord
 * reads and judges one record; ImageIsWhole and DescribeImage take a finished RecordTally and set
 * it against the header count and the file length. DescribeImage asks ImageIsWhole before it words
 * anything, so its text and the verdict agree.
 */
#include "qivtool/record_check.h"

#include "image/checksum.h"

#include <cinttypes>

// A record that is not wholly there returns early, with Computed left as it was; Present then
// holds what the read reported.
RecordFinding CheckRecord(ImageSource& image, int64_t number, CheckedRecord& checked) {
    checked.Present = 0;
    switch (ReadImageRecord(image, number, checked.Record, checked.Present)) {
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
    StoredRecord bytes;
    // StateOfRecord judges the stored form, so the record is encoded again. Computed takes no part
    // in the verdict and is there for the caller to show.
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

// tally.Good and tally.Expected are not consulted, so a tally still at its zeros would pass: all
// records must be counted before this is asked.
bool ImageIsWhole(const ImageSource& image, const RecordTally& tally) {
    return image.HeaderCount >= 1 && IsDiskSectorCount(image.HeaderCount) && tally.Bad == 0 &&
           tally.NotRead == 0 && tally.CutShort == 0 && tally.Missing == 0 &&
           image.Length == ImageLengthFor(image.HeaderCount);
}

std::string DescribeImage(const ImageSource& image, const RecordTally& tally) {
    char part[96];
    if (!IsDiskSectorCount(image.HeaderCount)) {
        snprintf(part, sizeof part, "header count %" PRId32 " is no disk's sector count",
                 image.HeaderCount);
        return part;
    }
    snprintf(part, sizeof part, "%" PRId32 " sectors", image.HeaderCount);
    std::string text = part;
    if (ImageIsWhole(image, tally)) {
        snprintf(part, sizeof part, ", every checksum right, %" PRId64 " bytes", image.Length);
        return text + part;
    }
    // Counts only, each kind once, so that the line keeps within 80 columns whatever the image
    // holds: each record, and by how much the length is off, is on a line of its own above it.
    const char* separator = "; ";
    // A count of 0 adds nothing, and only the first item follows "; ". With 720 sectors, Bad 1,
    // NotRead 2, CutShort 1 and Missing 2 the line becomes "720 sectors; 1 bad, 2 not read, 3
    // missing".
    const auto add = [&](int64_t count, const char* what) {
        if (count > 0) {
            snprintf(part, sizeof part, "%s%" PRId64 " %s", separator, count, what);
            text += part;
            separator = ", ";
        }
    };
    if (IsHeaderOnlyCount(image.HeaderCount)) {
        text += separator;
        text += "the header alone";
        separator = ", ";
    }
    add(tally.Bad, "bad");
    add(tally.NotRead, "not read");
    add(tally.CutShort + tally.Missing, "missing");
    if (image.Length > ImageLengthFor(image.HeaderCount)) {
        text += separator;
        text += "too long";
    }
    return text;
}
