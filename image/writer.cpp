/*
 * Writes an image by record number to an output that is either staged or in place. The caller
 * picks one with BeginImage or BeginImageInPlace; both share the same write calls, and
 * Output.InPlace then selects how to sync and end. A run closes with FinishImage when it succeeded
 * or AbandonImage when it did not.
 */
#include "image/writer.h"

uint16_t BeginImage(ImageWriter& image, const char* name, const OutputRules& rules,
                    OutputRefusal& refusal) {
    return StagedBegin(image.Output, name, rules, refusal);
}

uint16_t BeginImageInPlace(ImageWriter& image, const char* name, const OutputRules& rules,
                           OutputRefusal& refusal) {
    return InPlaceBegin(image.Output, name, rules, refusal);
}

// The bytes behind the count are zero. The header has its own fixed place, so writing it does not
// depend on which sector records are already there.
uint16_t WriteImageHeader(ImageWriter& image, int32_t count) {
    StoredRecord header = {};
    StoreCheck(header, count);
    return WriteRecord(image, 0, header);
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
    // Counts whole records only, also when the write failed: 1000 bytes stored count as 1.
    stored = static_cast<int32_t>(bytes / RecordSize);
    return code;
}

// `number` must not be negative. The byte count is dropped, so the code alone tells of a failure.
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

// Leaves the output open for more records, unlike FinishImage.
uint16_t SyncImage(ImageWriter& image) {
    return image.Output.InPlace ? InPlaceSync(image.Output) : StagedSync(image.Output);
}

uint16_t FinishImage(ImageWriter& image) {
    if (image.Output.InPlace) {
        // The code is held back so that the output is ended even when the sync failed, and the
        // caller still learns of it.
        const uint16_t code = InPlaceSync(image.Output);
        InPlaceEnd(image.Output);
        return code;
    }
    return StagedCommit(image.Output);
}

// `keep` matters only for a staged output; in place, both values do the same.
void AbandonImage(ImageWriter& image, bool keep) {
    if (image.Output.InPlace) {
        InPlaceEnd(image.Output);
    } else if (keep) {
        StagedKeep(image.Output);
    } else {
        StagedDiscard(image.Output);
    }
}

// The pointer leads into `image` and lasts no longer than it. Test it for nullptr before passing
// it to ShowKeptNoticeAtTheEnd.
const char* ImageWorkName(const ImageWriter& image) {
    return image.Output.WorkName[0] != '\0' ? image.Output.WorkName : nullptr;
}
