#pragma once
// An image file written: a new one staged beside its name (a disk copied, a raw image packed),
// or one filled in place (a rescue), records at their places a batch a call.
#include "image/record.h"
#include "platform/staged_output.h"

#include <cstdint>

struct ImageWriter {
    StagedOutput Output;
    // A new image's header gives its count only once every record in the file is on the medium:
    // until then a power cut may leave records of zeros (parts of the file the system had not
    // written yet), which pass their checksum, and a header without a count tells every reader
    // that none of them was read.
    int32_t Count = 0;       // the count the header is to give
    bool Counted = false;    // the header gives it
    bool SyncFailed = false; // what was written may not be on the medium: never counted now
};

// A new image for `name`, written as NAME.part until FinishImage puts it in place.
uint16_t BeginImage(ImageWriter& image, const char* name, const OutputRules& rules,
                    OutputRefusal& refusal);
// An image filled in place: an existing one as it is, or a new one (InPlaceBegin).
uint16_t BeginImageInPlace(ImageWriter& image, const char* name, const OutputRules& rules,
                           OutputRefusal& refusal);

// Record 0 with the sector count `count`, its data zeros.
uint16_t WriteImageHeader(ImageWriter& image, int32_t count);
// Record 0 of a new image of `count` sectors, without the count (CountImage gives it), and record
// 1 as a placeholder.
uint16_t WriteUncountedHeader(ImageWriter& image, int32_t count);
// Makes what was written durable, then writes the count into the header (not yet synced itself).
// Once counted, an image stays counted; an image whose sync ever failed is never counted.
uint16_t CountImage(ImageWriter& image);
// batch.Records[0 .. count - 1] as records `first` on, in one call; `stored` tells how many
// reached the file whole. 101 when not all of them did.
uint16_t WriteRecords(ImageWriter& image, int32_t first, const RecordBatch& batch, int32_t count,
                      int32_t& stored);
// Records `first` to `last` as placeholders of sectors not read, a batch a call.
uint16_t WritePlaceholders(ImageWriter& image, int32_t first, int32_t last);
// One record at its place.
uint16_t WriteRecord(ImageWriter& image, int32_t number, const StoredRecord& record);
// Reads record `number` back, for a writer that goes on with an image in place: 100 when the file
// ends before it.
uint16_t ReadWrittenRecord(ImageWriter& image, int32_t number, StoredRecord& record, size_t& got);
// The bytes the file holds.
uint16_t WrittenLength(ImageWriter& image, int64_t& bytes);
// An image in place cut to nothing, to be filled anew.
uint16_t EmptyImage(ImageWriter& image);

// What was written so far made durable.
uint16_t SyncImage(ImageWriter& image);
// A new image: counted, synced and renamed over its name, the folder synced. In place: synced and
// closed.
uint16_t FinishImage(ImageWriter& image);
// After a failure: a new image stays as NAME.part (`keep`), counted where what it holds could be
// made durable, or goes; one in place is closed, and removed when this run made it and it holds
// nothing.
void AbandonImage(ImageWriter& image, bool keep);

// While a new image is written: the name it is kept under until it is whole.
const char* ImageWorkName(const ImageWriter& image);
