// The proof of an image before it is written (image_proof.h).
#include "convert/image_proof.h"

#include "disk/boot.h"
#include "image/record.h"

#include <algorithm>
#include <cstring>

namespace {

// The default argument is taken at the call, so the failure location names the caller's line, and
// passing it on keeps IoSucceeded from recording this one.
bool ImageRead(uint16_t code, const ImageProof& proof, CopyOutcome& outcome,
               std::source_location where = std::source_location::current()) {
    return IoSucceeded(code, proof.Image->File.Error, proof.ImageName, outcome, where);
}

} // namespace

// Records count from 1, hence the + 1: with 10 sectors and first at 9, two records are left.
int32_t BatchLength(const ImageProof& proof, int32_t first) {
    return std::min(StagingSlots, proof.TotalSectors - first + 1);
}

bool ProveWholeImage(ImageProof& proof, StopQuestion& stop, CopyOutcome& outcome) {
    int32_t batch = 0;
    for (int32_t first = 1; first <= proof.TotalSectors; first += StagingSlots, ++batch) {
        if (stop.Interrupted()) {
            outcome.End = CopyEnd::Interrupted;
            return false;
        }
        const int32_t count = BatchLength(proof, first);
        int32_t got = 0;
        int partial = 0;
        const uint16_t code =
            ReadRecords(*proof.Image, first, count, proof.StagingBuffer, got, partial);
        // What arrived is judged before the read's own failure, so a damaged record ahead of the
        // break is the one reported.
        for (int32_t index = 0; index < got; ++index) {
            const RecordState state = StateOfRecord(proof.StagingBuffer.Records[index]);
            if (state != RecordState::Good) {
                outcome.End = CopyEnd::BadRecord;
                outcome.Record = first + index;
                outcome.RecordNotRead = state == RecordState::NotRead;
                return false;
            }
        }
        // The boot sector the image holds must give the count its header gives, where it gives
        // one: written onto the disk, it would claim a size the disk has not.
        if (first == 1 && got > 0) {
            memcpy(proof.BootSector, RecordData(proof.StagingBuffer.Records[0]), SectorSize);
            const BootSectorFields held =
                ParseBootSector(RecordData(proof.StagingBuffer.Records[0]));
            // A count of 0 or another sector size gives nothing to compare, so only a stated count
            // can contradict the header.
            if (held.BytesPerSector == SectorSize && held.TotalSectors != 0 &&
                held.TotalSectors != proof.Image->HeaderCount) {
                outcome.End = CopyEnd::HeaderDisagrees;
                return false;
            }
        }
        if (got < count) {
            return ImageRead(code, proof, outcome);
        }
        if (!InRange(batch, 0, MostBatches - 1, outcome)) {
            return false;
        }
        // Stored only once the whole batch has arrived and its records are good; ReadProvedBatch
        // compares against this value.
        proof.BatchFingerprints[batch] = BatchFingerprint(proof.StagingBuffer, count);
    }
    return true;
}

// Needs ProveWholeImage to have succeeded first, and batch and first to step together as they do
// there, since batch picks the fingerprint and first picks the records. The buffer is read into
// before the checks, so its records may be used only after a true result.
bool ReadProvedBatch(ImageProof& proof, int32_t batch, int32_t first, CopyOutcome& outcome) {
    const int32_t count = BatchLength(proof, first);
    int32_t got = 0;
    int partial = 0;
    const uint16_t code =
        ReadRecords(*proof.Image, first, count, proof.StagingBuffer, got, partial);
    if (got != count && !ImageRead(code, proof, outcome)) {
        return false;
    }
    if (!InRange(batch, 0, MostBatches - 1, outcome)) {
        return false;
    }
    if (BatchFingerprint(proof.StagingBuffer, count) != proof.BatchFingerprints[batch]) {
        outcome.End = CopyEnd::ImageChanged;
        return false;
    }
    return true;
}
