// The one scan of a whole image: its tally, its faults and the digests asked for.
#include "image/image_scan.h"

#include "image/checksum.h"
#include "platform/signals.h"

#include <cerrno>
#include <optional>

namespace {

// Every record in order, from the one scan of the image layer: the tally, the faults and the
// digests of the content as it stands.
struct ScanVisitor final : RecordVisitor {
    ImageScan& Scan;
    ContentDigests* Digests;
    bool Interrupted = false;
    ScanVisitor(ImageScan& scan, ContentDigests* digests) : Scan(scan), Digests(digests) {}

    bool Record(int32_t number, RecordStatus status, const StoredRecord& bytes,
                int present) override {
        static const uint8_t Zeros[RecordDataSize] = {};
        // A slow image (a network share, a failing disk) is read for as long as it takes; a signal
        // ends the scan at the next record.
        if (PendingSignal() != 0) {
            Interrupted = true;
            return false;
        }
        RecordTally& tally = Scan.Tally;
        RecordFault fault;
        fault.Number = number;
        fault.LastNumber = number;
        switch (status) {
        case RecordStatus::Good:
            ++tally.Good;
            break;
        case RecordStatus::BadChecksum:
            ++tally.Bad;
            fault.Status = RecordFinding::BadChecksum;
            fault.Stored = StoredCheck(bytes);
            fault.Computed = SectorChecksum(RecordData(bytes));
            Scan.Faults.push_back(fault);
            break;
        case RecordStatus::NotRead:
            ++tally.NotRead;
            fault.Status = RecordFinding::NotRead;
            Scan.Faults.push_back(fault);
            break;
        case RecordStatus::CutShort:
            ++tally.CutShort;
            fault.Status = RecordFinding::CutShort;
            fault.Present = present;
            Scan.Faults.push_back(fault);
            break;
        }
        if (Digests != nullptr) {
            Digests->Add(status == RecordStatus::CutShort ? Zeros : RecordData(bytes),
                         RecordDataSize);
        }
        return true;
    }

    void Missing(int32_t first, int32_t last) override {
        static const uint8_t Zeros[RecordDataSize] = {};
        Scan.Tally.Missing = static_cast<int64_t>(last) - first + 1;
        RecordFault run;
        run.Status = RecordFinding::Missing;
        run.Number = first;
        run.LastNumber = last;
        Scan.Faults.push_back(run);
        for (int64_t k = first; Digests != nullptr && k <= last; ++k) {
            Digests->Add(Zeros, sizeof Zeros);
        }
    }
};

} // namespace

bool ScanImage(ImageSource& image, ImageScan& scan, ScanDigests digests, ImageFailure& failure) {
    scan = ImageScan{};
    failure = ImageFailure{};
    scan.Tally.Expected = SectorRecordsFor(image.HeaderCount);
    std::optional<ContentDigests> content;
    if (digests != ScanDigests::None && IsDiskSectorCount(image.HeaderCount)) {
        content.emplace(digests == ScanDigests::FixityAndSha1);
    }
    ScanVisitor visitor(scan, content ? &*content : nullptr);
    const uint16_t code = ScanRecords(image.Reader, image.HeaderCount, image.Batch, visitor);
    if (visitor.Interrupted) {
        return false;
    }
    if (code != 0) {
        failure.Kind = ImageFailureKind::System;
        failure.Error = image.Reader.File.Error != 0 ? image.Reader.File.Error : EIO;
        return false;
    }
    if (content) {
        scan.Digests = content->Finish();
        scan.Scope = scan.Faults.empty() ? DigestScope::Exact : DigestScope::Forced;
    }
    return true;
}

bool ScanImageAndItsBootRecord(ImageSource& image, CheckedRecord& first, RecordFinding& status,
                               ImageScan& scan, ScanDigests digests, ImageFailure& failure) {
    status = CheckRecord(image, 1, first, failure);
    const bool read =
        status != RecordFinding::ReadFailed && ScanImage(image, scan, digests, failure);
    CloseImageSource(image);
    return read;
}
