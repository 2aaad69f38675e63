#include "qivtool/record_check.h"

#include "image/checksum.h"

#include <cinttypes>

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
    return image.HeaderCount >= 1 && IsDiskSectorCount(image.HeaderCount) && tally.Bad == 0 &&
           tally.NotRead == 0 && tally.CutShort == 0 && tally.Missing == 0 &&
           image.Length == ImageLengthFor(image.HeaderCount);
}

std::string DescribeImage(const ImageSource& image, const RecordTally& tally) {
    char part[160];
    snprintf(part, sizeof part, "%" PRId32 " sectors", image.HeaderCount);
    std::string text = part;
    if (ImageIsWhole(image, tally)) {
        snprintf(part, sizeof part, ", every checksum right, %" PRId64 " bytes", image.Length);
        return text + part;
    }
    if (!IsDiskSectorCount(image.HeaderCount)) {
        text += " (no disk's sector count)";
    }
    if (IsHeaderOnlyCount(image.HeaderCount)) {
        text += "; the header alone, no sector of a disk";
    }
    if (tally.Bad > 0) {
        snprintf(part, sizeof part, "; %" PRId64 " bad checksum%s", tally.Bad,
                 tally.Bad == 1 ? "" : "s");
        text += part;
    }
    const int64_t missing = tally.CutShort + tally.Missing + tally.NotRead;
    if (missing > 0) {
        snprintf(part, sizeof part, "; %" PRId64 " missing", missing);
        text += part;
        if (tally.NotRead > 0) {
            snprintf(part, sizeof part, " (%" PRId64 " not read)", tally.NotRead);
            text += part;
        }
        if (tally.CutShort > 0) {
            snprintf(part, sizeof part, " (%" PRId64 " cut short)", tally.CutShort);
            text += part;
        }
    }
    const int64_t expectedLength = ImageLengthFor(image.HeaderCount);
    if (image.Length < expectedLength) {
        const int64_t shortBy = expectedLength - image.Length;
        snprintf(part, sizeof part, "; %" PRId64 " byte%s short of %" PRId64, shortBy,
                 shortBy == 1 ? "" : "s", expectedLength);
        text += part;
    } else if (image.Length > expectedLength) {
        const int64_t longerBy = image.Length - expectedLength;
        snprintf(part, sizeof part, "; %" PRId64 " byte%s longer than %" PRId64, longerBy,
                 longerBy == 1 ? "" : "s", expectedLength);
        text += part;
    }
    return text;
}
