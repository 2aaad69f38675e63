// Writing an image file: staged under NAME.part, or filled in place.
#include "image/writer.h"

#include <cstring>

namespace {

// A batch of placeholders: FF FF FF FF behind 512 zero bytes, each.
constexpr RecordBatch PlaceholderBatch = [] {
    // Zeroed as a whole, because the loops set only the four check bytes and a placeholder's data
    // must be zeros.
    RecordBatch batch{};
    for (StoredRecord& record : batch.Records) {
        for (int i = 0; i < 4; ++i) {
            record[i] = 0xFF;
        }
    }
    return batch;
}();

} // namespace

uint16_t BeginImage(ImageWriter& image, const char* name, const OutputRules& rules,
                    OutputRefusal& refusal) {
    // The counting state starts afresh even if the writer was used before. While Count stays 0,
    // FinishImage and AbandonImage write no header count.
    image.Count = 0;
    image.Counted = false;
    image.SyncFailed = false;
    return StagedBegin(image.Output, name, rules, refusal);
}

// FinishImage never writes the count of an image filled in place, so its header has to be written
// by the caller, as with WriteImageHeader.
uint16_t BeginImageInPlace(ImageWriter& image, const char* name, const OutputRules& rules,
                           OutputRefusal& refusal) {
    image.Count = 0;
    image.Counted = false;
    image.SyncFailed = false;
    return InPlaceBegin(image.Output, name, rules, refusal);
}

// Leaves Count and Counted alone: a header written directly through here does not mark the image
// as counted.
uint16_t WriteImageHeader(ImageWriter& image, int32_t count) {
    StoredRecord header = {};
    StoreCheck(header, count);
    return WriteRecord(image, 0, header);
}

// Must come before the sector records, since it overwrites records 0 and 1. The header's check
// stays zero, and `count` is only remembered for CountImage.
uint16_t WriteUncountedHeader(ImageWriter& image, int32_t count) {
    image.Count = count;
    image.Counted = false;
    // With record 1 a placeholder behind it, never a header alone: that reads as an image of no
    // sectors, whole.
    uint8_t start[2 * RecordSize] = {};
    memcpy(start + RecordSize, PlaceholderBatch.Records[0], RecordSize);
    size_t stored = 0;
    return StagedWriteAt(image.Output, 0, start, sizeof start, stored);
}

uint16_t CountImage(ImageWriter& image) {
    if (image.Counted) {
        return 0;
    }
    // A later sync that succeeds does not prove that data from a failed one reached the medium, so
    // no new attempt is made.
    if (image.SyncFailed) {
        return CodeShortWrite;
    }
    const uint16_t synced = SyncImage(image);
    if (synced != 0) {
        return synced;
    }
    const uint16_t code = WriteImageHeader(image, image.Count);
    // Set only after the header write succeeded, so a failed write can be tried again by another
    // call.
    image.Counted = code == 0;
    return code;
}

uint16_t WriteRecords(ImageWriter& image, int32_t first, const RecordBatch& batch, int32_t count,
                      int32_t& stored) {
    stored = 0;
    if (count < 0 || count > StagingSlots || first < 0) {
        return 201; // as a failed bounds test: no caller writes more than a batch
    }
    size_t bytes = 0;
    const uint16_t code =
        StagedWriteAt(image.Output, static_cast<int64_t>(first) * RecordSize, batch.Records[0],
                      static_cast<size_t>(count) * RecordSize, bytes);
    // Only whole records count: if 1000 bytes were written, `stored` is 1 and the other 484 bytes
    // go unreported.
    stored = static_cast<int32_t>(bytes / RecordSize);
    return code;
}

uint16_t WritePlaceholders(ImageWriter& image, int32_t first, int32_t last) {
    for (int32_t at = first; at <= last; at += StagingSlots) {
        // The last batch takes what is left: records 1 to 250 go out as 100, 100 and 50. When
        // `last` is below `first`, nothing is written and the result is 0.
        const int32_t count = last - at + 1 < StagingSlots ? last - at + 1 : StagingSlots;
        int32_t stored = 0;
        const uint16_t code = WriteRecords(image, at, PlaceholderBatch, count, stored);
        if (code != 0) {
            return code;
        }
    }
    return 0;
}

// Unlike WriteRecords, this does not test its bounds, so `number` must not be negative. Record 10
// starts at byte 5160.
uint16_t WriteRecord(ImageWriter& image, int32_t number, const StoredRecord& record) {
    size_t stored = 0;
    return StagedWriteAt(image.Output, static_cast<int64_t>(number) * RecordSize, record,
                         RecordSize, stored);
}

uint16_t ReadWrittenRecord(ImageWriter& image, int32_t number, StoredRecord& record, size_t& got) {
    return FileReadAt(image.Output.File, static_cast<int64_t>(number) * RecordSize, record,
                      RecordSize, got);
}

uint16_t WrittenLength(ImageWriter& image, int64_t& bytes) {
    return FileLength(image.Output.File, bytes);
}

uint16_t EmptyImage(ImageWriter& image) {
    return InPlaceEmpty(image.Output);
}

uint16_t SyncImage(ImageWriter& image) {
    const uint16_t code =
        image.Output.InPlace ? InPlaceSync(image.Output) : StagedSync(image.Output);
    // Once set, the flag survives later syncs that succeed; CountImage relies on that to refuse
    // the count.
    image.SyncFailed = image.SyncFailed || code != 0;
    return code;
}

uint16_t FinishImage(ImageWriter& image) {
    if (image.Output.InPlace) {
        // The file is ended whether or not the sync worked, and the sync's code is kept for the
        // caller.
        const uint16_t code = SyncImage(image);
        InPlaceEnd(image.Output);
        return code;
    }
    if (image.Count > 0) {
        // The count must be in the header before the commit gives the file its final name. On
        // failure nothing is committed and the staged output is still open, so the caller has to
        // end it with AbandonImage.
        const uint16_t counted = CountImage(image);
        if (counted != 0) {
            return counted;
        }
    }
    return StagedCommit(image.Output);
}

// `keep` matters only for a staged image. There the count is tried before StagedKeep, while the
// output can still be written, and is skipped when no positive count was set.
void AbandonImage(ImageWriter& image, bool keep) {
    if (image.Output.InPlace) {
        InPlaceEnd(image.Output);
    } else if (keep) {
        // The failure has been reported; a count that cannot be given only leaves a NAME.part
        // whose records are all read again.
        if (image.Count > 0) {
            (void)CountImage(image);
        }
        StagedKeep(image.Output);
    } else {
        StagedDiscard(image.Output);
    }
}

// Null when there is no working name, so a caller must test the result before using it as text.
const char* ImageWorkName(const ImageWriter& image) {
    return image.Output.WorkName[0] != '\0' ? image.Output.WorkName : nullptr;
}
