// extract: the raw disk image, sector k at byte k * 512, from a QIV image.
#include "qivtool/complain.h"
#include "qivtool/fault_lines.h"
#include "qivtool/image_scan.h"
#include "qivtool/image_source.h"
#include "qivtool/pending_output.h"
#include "qivtool/record_check.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Writes every sector the header calls for, as stored; zeros where a record is missing or cut
// short. Without `force` any fault means the image changed since it was checked, and stops it.
bool WriteSectors(const ImageSource& image, PendingOutput& output, bool force) {
    static const uint8_t Zeros[RecordDataSize] = {};
    const int64_t sectors = SectorRecordsFor(image.HeaderCount);
    CheckedRecord checked;
    for (int64_t number = 1; number <= sectors; ++number) {
        const RecordStatus status = CheckRecord(image, number, checked);
        if (status == RecordStatus::ReadFailed) {
            return false;
        }
        if (status != RecordStatus::Good && !force) {
            Complain(image.Name, "changed while it was read");
            return false;
        }
        const bool stored = status == RecordStatus::Good || status == RecordStatus::BadChecksum;
        if (!WritePendingOutput(output, stored ? checked.Record.Data : Zeros, RecordDataSize)) {
            return false;
        }
    }
    return true;
}

} // namespace

int RunExtract(const char* imageName, const char* rawName, bool force) {
    ImageSource image;
    if (!OpenImageSource(imageName, image)) {
        return 1;
    }
    if (!IsDiskSectorCount(image.HeaderCount)) {
        Complain(imageName,
                 "the header count %" PRId32 " is no disk's sector count; %s not written",
                 image.HeaderCount, rawName);
        CloseImageSource(image);
        return 1;
    }
    // The whole image is checked before anything is written, so that a refusal leaves nothing.
    ImageScan scan;
    if (!ScanImage(image, scan)) {
        CloseImageSource(image);
        return 1;
    }
    PrintScanListing(stdout, std::string(), image, scan);
    const RecordTally& tally = scan.Tally;
    const bool whole = ImageIsWhole(image, tally);
    if (!whole && !force) {
        Complain(imageName, "not whole (%s); %s not written, --force writes it anyway",
                 DescribeImage(image, tally).c_str(), rawName);
        CloseImageSource(image);
        return 1;
    }

    PendingOutput output;
    if (!BeginPendingOutput(rawName, output)) {
        CloseImageSource(image);
        return 1;
    }
    const bool written = WriteSectors(image, output, force);
    CloseImageSource(image);
    if (!written) {
        AbandonPendingOutput(output);
        return 1;
    }
    if (!CommitPendingOutput(output)) {
        return 1;
    }
    const int64_t sectors = SectorRecordsFor(image.HeaderCount);
    printf("%s: %" PRId64 " sectors, %" PRId64 " bytes, from %s", ShownName(rawName).c_str(),
           sectors, sectors * RecordDataSize, ShownName(imageName).c_str());
    if (!whole) {
        printf(" (%" PRId64 " with bad checksums as stored, %" PRId64 " missing as zeros)",
               tally.Bad, tally.CutShort + tally.Missing);
    }
    printf("\n");
    return 0;
}
