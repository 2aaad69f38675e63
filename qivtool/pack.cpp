// pack: a QIV image from a raw disk image: the copy qiv /DF makes, with the raw image as the drive.
#include "convert/disk_to_file.h"
#include "disk/geometry.h"
#include "image/reader.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/image_source.h"
#include "qivtool/pending_output.h"
#include "qivtool/quiet_copy.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The most that standard input is taken to hold: a disk of 65536 sectors, more than any image's.
constexpr int64_t LargestRawDisk = int64_t{65536} * RecordDataSize;

// True when `name` is a QIV image already: a header count a disk has, and record 1 behind its
// right checksum, which no raw disk holds at byte 516.
bool IsQivImage(const char* name, int32_t& count) {
    ImageReader reader;
    if (OpenImage(reader, name, false) != 0) {
        CloseImage(reader);
        return false;
    }
    const auto batch = std::make_unique<RecordBatch>();
    int32_t got = 0;
    int partial = 0;
    (void)ReadRecords(reader, 0, 2, *batch, got, partial);
    CloseImage(reader);
    count = got >= 1 ? StoredCheck(batch->Records[0]) : 0;
    return got == 2 && count >= 1 && count <= HighestHeaderCount &&
           StateOfRecord(batch->Records[1]) == RecordState::Good;
}

// The ends of a copy that say the input holds no disk an image is made of.
bool RefusesTheInput(CopyEnd end) {
    switch (end) {
    case CopyEnd::UnknownSectorSize:
    case CopyEnd::NoSectorCount:
    case CopyEnd::CountTooLarge:
    case CopyEnd::CountInLargeField:
    case CopyEnd::SizeMismatch:
    case CopyEnd::ReadFailed:
        return true;
    default:
        return false;
    }
}

// Says why the copy did not end with the image in place; `raw` is the input as the user named it.
void ComplainOfCopy(const DiskToFileCopy& copy, const CopyOutcome& outcome, const char* raw) {
    const char* image = copy.ImageName;
    const BootSectorFields& boot = copy.BootParameters;
    switch (outcome.End) {
    case CopyEnd::NoDisk:
        if (outcome.Error == ENOTBLK || outcome.Error == EISDIR) {
            Complain(raw, "neither a block device nor a regular file");
        } else if (outcome.Error != 0) {
            ComplainErrno(raw, outcome.Error);
        } else {
            Complain(raw, "shorter than one sector of %d bytes", RecordDataSize);
        }
        return;
    case CopyEnd::UnknownSectorSize:
        Complain(raw, "the boot sector gives %u bytes per sector; only %d can be packed",
                 static_cast<unsigned>(boot.BytesPerSector), RecordDataSize);
        return;
    case CopyEnd::NoSectorCount:
        Complain(raw, "the boot sector gives 0 sectors; an image holds 1 to %" PRId32,
                 HighestHeaderCount);
        return;
    case CopyEnd::CountTooLarge:
        Complain(raw,
                 "the boot sector gives its %" PRIu32
                 " sectors only in the 32-bit field; an image holds 1 to %" PRId32,
                 LargeSectorCount(copy.TrackBuffer.Sectors[0]), HighestHeaderCount);
        return;
    case CopyEnd::CountInLargeField:
        Complain(raw,
                 "the boot sector gives its %" PRIu32
                 " sectors only in the 32-bit field, not in the 16-bit one an image's count is "
                 "held to",
                 LargeSectorCount(copy.TrackBuffer.Sectors[0]));
        return;
    case CopyEnd::SizeMismatch: {
        const int64_t needed = static_cast<int64_t>(copy.TotalSectors) * RecordDataSize;
        Complain(raw,
                 "%" PRId64 " bytes, fewer than the %" PRId32 " sectors (%" PRId64
                 " bytes) its boot sector gives",
                 copy.Source.Size, copy.TotalSectors, needed);
        return;
    }
    case CopyEnd::ReadFailed:
        if (outcome.Error == 0) {
            Complain(raw, "ends inside sector %" PRId32 ", before its boot sector's count",
                     outcome.Sector);
        } else {
            Complain(raw, "sector %" PRId32 ": %s", outcome.Sector, strerror(outcome.Error));
        }
        return;
    case CopyEnd::ImageIsDrive: {
        // The input as the user named it, not the name it was opened by.
        StagedOutput shown = copy.ImageFile.Output;
        shown.Input = raw;
        ComplainOfRefusal(image, OutputRefusal::SameAsInput, shown);
        return;
    }
    case CopyEnd::BeingWritten:
        ComplainOfRefusal(image, OutputRefusal::BeingWritten, copy.ImageFile.Output);
        return;
    case CopyEnd::DriveBeingWritten:
    case CopyEnd::DriveBeingRead:
        ComplainOfDriveBeingWritten(raw);
        return;
    case CopyEnd::PartKept:
        ComplainOfRefusal(image, OutputRefusal::PartExists, copy.ImageFile.Output);
        return;
    case CopyEnd::DanglingLink:
        ComplainOfRefusal(image, OutputRefusal::DanglingLink, copy.ImageFile.Output);
        return;
    case CopyEnd::NotAFile:
        ComplainOfRefusal(image, OutputRefusal::SpecialFile, copy.ImageFile.Output);
        return;
    case CopyEnd::RunTimeFailure:
        ComplainErrno(image, outcome.Error != 0 ? outcome.Error
                                                : (outcome.Code == CodeShortWrite ? ENOSPC : EIO));
        return;
    case CopyEnd::Done:
    case CopyEnd::Interrupted:
    case CopyEnd::OverwriteDeclined:
    case CopyEnd::BadRecord:
    case CopyEnd::HeaderDisagrees:
    case CopyEnd::ImageChanged:
    case CopyEnd::WriteFailed:
    case CopyEnd::ImageNotFound:
        return;
    case CopyEnd::ImageOnDisk:
        Complain(image, "is on the disk being packed; the image must be written elsewhere");
        return;
    }
}

} // namespace

int RunPack(const char* rawName, const char* imageName) {
    // "-": the raw disk image comes on standard input.
    const bool fromInput = strcmp(rawName, "-") == 0;
    const char* shownRaw = fromInput ? "standard input" : rawName;
    char inputPath[64];
    if (fromInput) {
        if (StandardInputIsTerminal()) {
            Complain(shownRaw, "is a terminal; give the raw disk image through a file or a pipe");
            return 1;
        }
        const int error = StandardInputAsFile(inputPath, sizeof inputPath, LargestRawDisk);
        if (error == EFBIG) {
            Complain(shownRaw,
                     "holds more than %" PRId64 " bytes, more than any disk an image holds",
                     LargestRawDisk);
            return 1;
        }
        if (error != 0) {
            ComplainErrno(shownRaw, error);
            return 1;
        }
        rawName = inputPath;
    }
    const auto copy = std::make_unique<DiskToFileCopy>();
    copy->DrivePath = rawName;
    copy->ImageName = imageName;
    copy->KeepWhatWasRead = false;
    copy->DevicesInPlace = false;
    copy->RefuseShortDrive = true;
    QuietCopy events;
    const CopyOutcome outcome = DiskToFile(*copy, events);
    if (outcome.End == CopyEnd::Interrupted) {
        return 128 + PendingSignal();
    }
    if (outcome.End != CopyEnd::Done) {
        // A boot sector the copy refused may be an image's header: then that is what it is. Only
        // then is the input read once more, so a good disk is read as the copy reads it.
        int32_t count = 0;
        if (RefusesTheInput(outcome.End) && IsQivImage(rawName, count)) {
            Complain(shownRaw,
                     "is a QIV image already (%" PRId32 " sectors), not a raw disk image; "
                     "'qivtool extract' makes a raw disk image of it",
                     count);
        } else {
            ComplainOfCopy(*copy, outcome, shownRaw);
        }
        return 1;
    }
    const FloppyFormat* format = FloppyFormatOf(copy->BootParameters);
    printf("%s: %" PRId32 " sectors (%s) from %s", ShownName(imageName).c_str(), copy->TotalSectors,
           format != nullptr ? format->Name : "unknown format", ShownName(shownRaw).c_str());
    const int64_t needed = static_cast<int64_t>(copy->TotalSectors) * RecordDataSize;
    if (copy->Source.Size > needed) {
        printf("; %" PRId64 " bytes behind them left out", copy->Source.Size - needed);
    }
    printf("\n");
    return 0;
}
