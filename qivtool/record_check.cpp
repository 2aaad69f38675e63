#include "qivtool/record_check.h"

#include "image/checksum.h"

#include <cinttypes>

RecordStatus CheckRecord(const ImageSource& image, int64_t number, CheckedRecord& checked) {
    checked.Present = 0;
    switch (ReadImageRecord(image, number, checked.Record, checked.Present)) {
    case RecordRead::Whole:
        break;
    case RecordRead::CutShort:
        return checked.Status = RecordStatus::CutShort;
    case RecordRead::Missing:
        return checked.Status = RecordStatus::Missing;
    case RecordRead::Failed:
        return checked.Status = RecordStatus::ReadFailed;
    }
    checked.Present = RecordSize;
    checked.Computed = ChecksumOf(checked.Record.Data);
    checked.Status =
        checked.Computed == checked.Record.Check ? RecordStatus::Good : RecordStatus::BadChecksum;
    return checked.Status;
}

void PrintRecordFault(FILE* out, int64_t number, const CheckedRecord& checked) {
    fprintf(out, "record %" PRId64 " (sector %" PRId64 "): ", number, number - 1);
    switch (checked.Status) {
    case RecordStatus::BadChecksum:
        fprintf(out, "bad checksum: stored 0x%08" PRIX32 ", computed 0x%08" PRIX32 "\n",
                static_cast<uint32_t>(checked.Record.Check),
                static_cast<uint32_t>(checked.Computed));
        break;
    case RecordStatus::CutShort:
        fprintf(out, "cut short: %d of %d bytes\n", checked.Present, RecordSize);
        break;
    case RecordStatus::Missing:
        fprintf(out, "missing\n");
        break;
    case RecordStatus::ReadFailed:
        fprintf(out, "cannot be read\n");
        break;
    case RecordStatus::Good:
        fprintf(out, "good\n");
        break;
    }
}

void PrintMissingRecords(FILE* out, int64_t first, int64_t last) {
    if (first == last) {
        fprintf(out, "record %" PRId64 " (sector %" PRId64 "): missing\n", first, first - 1);
        return;
    }
    fprintf(out,
            "records %" PRId64 " to %" PRId64 " (sectors %" PRId64 " to %" PRId64 "): missing\n",
            first, last, first - 1, last - 1);
}

bool CheckAllRecords(const ImageSource& image, RecordTally& tally, bool list) {
    tally = RecordTally{};
    tally.Expected = SectorRecordsFor(image.HeaderCount);
    if (list && !IsDiskSectorCount(image.HeaderCount)) {
        printf("header: count %" PRId32 " is no disk's sector count (-32768 to 32767)\n",
               image.HeaderCount);
    }
    CheckedRecord checked;
    for (int64_t number = 1; number <= tally.Expected; ++number) {
        switch (CheckRecord(image, number, checked)) {
        case RecordStatus::Good:
            ++tally.Good;
            continue;
        case RecordStatus::BadChecksum:
            ++tally.Bad;
            break;
        case RecordStatus::CutShort:
            ++tally.CutShort;
            break;
        case RecordStatus::Missing:
            // The file has ended: every later record is missing as well.
            tally.Missing = tally.Expected - number + 1;
            if (list) {
                PrintMissingRecords(stdout, number, tally.Expected);
            }
            return true;
        case RecordStatus::ReadFailed:
            return false;
        }
        if (list) {
            PrintRecordFault(stdout, number, checked);
        }
    }
    const int64_t expectedLength = ImageLengthFor(image.HeaderCount);
    if (list && image.Length > expectedLength) {
        printf("length: %" PRId64 " bytes, %" PRId64 " more than the %" PRId64
               " that the header count needs\n",
               image.Length, image.Length - expectedLength, expectedLength);
    }
    return true;
}

bool ImageIsWhole(const ImageSource& image, const RecordTally& tally) {
    return IsDiskSectorCount(image.HeaderCount) && tally.Bad == 0 && tally.CutShort == 0 &&
           tally.Missing == 0 && image.Length == ImageLengthFor(image.HeaderCount);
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
    if (tally.Bad > 0) {
        snprintf(part, sizeof part, "; %" PRId64 " bad checksum%s", tally.Bad,
                 tally.Bad == 1 ? "" : "s");
        text += part;
    }
    const int64_t missing = tally.CutShort + tally.Missing;
    if (missing > 0) {
        snprintf(part, sizeof part, "; %" PRId64 " missing", missing);
        text += part;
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
