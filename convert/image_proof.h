#pragma once
// The proof an image passes before any sector of it goes onto a disk: every record there, whole
// and with its checksum right, the header's count the one its boot sector gives; and then each
// batch read for the writing proved to be the batch checked, so that an image changed in between
// is never half written. /FD and qivtool's restore write an image only through it.
#include "convert/copy_events.h"
#include "convert/outcome.h"
#include "image/reader.h"

#include <cstdint>

// The most batches an image of 65535 sectors has.
constexpr int32_t MostBatches = (65535 + StagingSlots - 1) / StagingSlots;

struct ImageProof {
    ImageReader* Image = nullptr; // open, its header read
    const char* ImageName = nullptr;
    int32_t TotalSectors = 0;
    uint64_t BatchFingerprints[MostBatches] = {};
    uint8_t BootSector[512] = {}; // record 1's data, once proved
    RecordBatch StagingBuffer;
};

// The records of a batch that starts at record `first`: StagingSlots, or what is left.
int32_t BatchLength(const ImageProof& proof, int32_t first);

// Reads the whole image once, batch by batch: false, with the outcome, at the first record that is
// missing, cut short or damaged, at a header whose count is not the one record 1's boot sector
// gives, or when a signal asks to stop. Memory stays the same for every size: the image is read
// again for the writing rather than held.
bool ProveWholeImage(ImageProof& proof, StopQuestion& stop, CopyOutcome& outcome);

// The batch `batch` (records `first` on) into StagingBuffer, for the writing: false, with the
// outcome, when the image ends before it or the batch is not the one proved.
bool ReadProvedBatch(ImageProof& proof, int32_t batch, int32_t first, CopyOutcome& outcome);
