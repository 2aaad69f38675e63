// extract: the raw disk image, sector k at byte k * 512, from a QIV image.
#include "platform/process.h"
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/fault_lines.h"
#include "qivtool/image_reading.h"
#include "qivtool/pending_output.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Writes every sector the header calls for, as stored; zeros where a record is missing or cut
// short. Without `force` any fault means the image changed since it was checked, and stops it.
struct SectorWriter final : RecordVisitor {
    ImageSource& Image;
    PendingOutput& Output;
    bool Force;
    bool Failed = false;
    SectorWriter(ImageSource& image, PendingOutput& output, bool force)
        : Image(image), Output(output), Force(force) {}

    bool Changed() {
        Complain(Image.Name, "changed while it was read");
        Failed = true;
        return false;
    }

    bool Record(int32_t, RecordStatus status, const StoredRecord& bytes, int) override {
        static const uint8_t Zeros[RecordDataSize] = {};
        if (PendingSignal() != 0) {
            Failed = true; // the output goes, and the command ends with the signal
            return false;
        }
        if (status != RecordStatus::Good && !Force) {
            return Changed();
        }
        const bool stored = status != RecordStatus::CutShort;
        if (!WritePendingOutput(Output, stored ? RecordData(bytes) : Zeros, RecordDataSize)) {
            Failed = true;
            return false;
        }
        return true;
    }

    void Missing(int32_t first, int32_t last) override {
        static const uint8_t Zeros[RecordDataSize] = {};
        if (Failed) {
            return;
        }
        if (!Force) {
            Changed();
            return;
        }
        for (int64_t k = first; k <= last && !Failed; ++k) {
            Failed = !WritePendingOutput(Output, Zeros, sizeof Zeros);
        }
    }
};

bool WriteSectors(ImageSource& image, PendingOutput& output, bool force) {
    SectorWriter writer(image, output, force);
    if (ScanRecords(image.Reader, image.HeaderCount, image.Batch, writer) != 0) {
        ComplainErrno(image.Name, image.Reader.File.Error != 0 ? image.Reader.File.Error : EIO);
        return false;
    }
    return !writer.Failed;
}

} // namespace

int RunExtract(const char* imageName, const char* rawName, bool force) {
    // "-": the raw disk image goes to standard output, and the command's own lines to standard
    // error, so that a pipe gets the sectors alone.
    const bool toOutput = strcmp(rawName, "-") == 0;
    FILE* lines = toOutput ? stderr : stdout;
    if (toOutput) {
        rawName = "standard output";
        if (StandardOutputIsTerminal()) {
            Complain(rawName, "is a terminal; send the raw disk image to a file or a pipe");
            return 1;
        }
        if (!StandardOutputAllowed(&imageName, 1)) {
            return 1;
        }
    }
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
    // An empty raw image is no disk's, whatever --force asks.
    if (IsHeaderOnlyCount(image.HeaderCount)) {
        Complain(imageName,
                 "the header alone (count %" PRId32 "), no sector of a disk; %s not written",
                 image.HeaderCount, rawName);
        CloseImageSource(image);
        return 1;
    }
    // The whole image is checked before anything is written, so that a refusal leaves nothing.
    ImageScan scan;
    if (!ScanImage(image, scan, ScanDigests::None)) {
        CloseImageSource(image);
        return 1;
    }
    PrintScanListing(lines, std::string(), image, scan);
    const RecordTally& tally = scan.Tally;
    const bool whole = ImageIsWhole(image, tally);
    if (!whole && !force) {
        Complain(imageName, "not whole (%s); %s not written, --force writes it anyway",
                 DescribeImage(image, tally).c_str(), rawName);
        CloseImageSource(image);
        return 1;
    }

    PendingOutput output;
    const char* inputs[] = {imageName};
    if (toOutput) {
        BeginStandardOutput(output);
    } else if (!BeginPendingOutput(rawName, inputs, 1, output)) {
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
    fprintf(lines, "%s: %" PRId64 " sectors, %" PRId64 " bytes, from %s",
            ShownName(rawName).c_str(), sectors, sectors * RecordDataSize,
            ShownName(imageName).c_str());
    if (!whole) {
        fprintf(lines, " (%" PRId64 " with bad checksums as stored, %" PRId64 " missing as zeros)",
                tally.Bad, tally.CutShort + tally.Missing + tally.NotRead);
    }
    fprintf(lines, "\n");
    return 0;
}
