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
    Sha256Digest* File;   // the file's own bytes, as they arrive; nullptr when not asked for
    int64_t FileRead = 0; // the bytes of the file that File has had, from the start
    bool Interrupted = false;
    ScanVisitor(ImageScan& scan, ContentDigests* digests, Sha256Digest* file)
        : Scan(scan), Digests(digests), File(file) {}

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
        if (File != nullptr) {
            File->Add(bytes, static_cast<size_t>(present));
            FileRead += present;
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

bool ReadFailed(const ImageSource& image, ImageFailure& failure) {
    failure.Kind = ImageFailureKind::System;
    failure.Error = image.Reader.File.Error != 0 ? image.Reader.File.Error : EIO;
    return false;
}

// The bytes of the file behind those the scan read (surplus behind the last record, or all that
// follows a header count that calls for no record), up to the length the file had when opened,
// into the file's digest. False when a read failed or a signal came.
bool DigestTheRest(ImageSource& image, ScanVisitor& visitor, ImageFailure& failure) {
    uint8_t* buffer = image.Batch.Records[0];
    while (visitor.FileRead < image.Length) {
        if (PendingSignal() != 0) {
            visitor.Interrupted = true;
            return false;
        }
        const int64_t left = image.Length - visitor.FileRead;
        const size_t asked = left < static_cast<int64_t>(sizeof image.Batch)
                                 ? static_cast<size_t>(left)
                                 : sizeof image.Batch;
        size_t got = 0;
        const uint16_t code = FileReadAt(image.Reader.File, visitor.FileRead, buffer, asked, got);
        visitor.File->Add(buffer, got);
        visitor.FileRead += static_cast<int64_t>(got);
        if (code == CodeShortRead) {
            return true; // cut shorter since it was opened: the digest is of what it held
        }
        if (code != 0) {
            return ReadFailed(image, failure);
        }
    }
    return true;
}

bool Scan(ImageSource& image, ImageScan& scan, ScanDigests digests, bool file,
          ImageFailure& failure) {
    scan = ImageScan{};
    failure = ImageFailure{};
    scan.Tally.Expected = SectorRecordsFor(image.HeaderCount);
    std::optional<ContentDigests> content;
    if (digests != ScanDigests::None && IsDiskSectorCount(image.HeaderCount)) {
        content.emplace(digests == ScanDigests::FixityAndSha1);
    }
    std::optional<Sha256Digest> fileDigest;
    if (file) {
        fileDigest.emplace();
        StoredRecord header;
        EncodeRecord(image.Header, header);
        fileDigest->Add(header, sizeof header);
    }
    ScanVisitor visitor(scan, content ? &*content : nullptr, fileDigest ? &*fileDigest : nullptr);
    visitor.FileRead = RecordSize;
    const uint16_t code = ScanRecords(image.Reader, image.HeaderCount, image.Batch, visitor);
    if (visitor.Interrupted) {
        return false;
    }
    if (code != 0) {
        return ReadFailed(image, failure);
    }
    if (fileDigest) {
        if (!DigestTheRest(image, visitor, failure)) {
            return false;
        }
        scan.FileSha256 = fileDigest->Finish();
    }
    if (content) {
        scan.Digests = content->Finish();
        scan.Scope = scan.Faults.empty() ? DigestScope::Exact : DigestScope::Forced;
    }
    return true;
}

} // namespace

bool ScanImage(ImageSource& image, ImageScan& scan, ScanDigests digests, ImageFailure& failure) {
    return Scan(image, scan, digests, false, failure);
}

bool ScanImageAndFile(ImageSource& image, ImageScan& scan, ScanDigests digests,
                      ImageFailure& failure) {
    return Scan(image, scan, digests, true, failure);
}

bool ScanImageAndItsBootRecord(ImageSource& image, CheckedRecord& first, RecordFinding& status,
                               ImageScan& scan, ScanDigests digests, ImageFailure& failure) {
    status = CheckRecord(image, 1, first, failure);
    const bool read =
        status != RecordFinding::ReadFailed && ScanImage(image, scan, digests, failure);
    CloseImageSource(image);
    return read;
}
