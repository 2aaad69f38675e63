// pack: a QIV image from a raw disk image: the copy qiv /DF makes, with the raw image as the drive.
#include "convert/disk_to_file.h"
#include "disk/geometry.h"
#include "image/raw_disk.h"
#include "image/reader.h"
#include "platform/file_tree.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/pending_output.h"
#include "qivtool/quiet_copy.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The bytes of an image sent to standard output a call.
constexpr size_t SentBytes = 65536;

// The most that standard input is taken to hold: a disk of 65536 sectors, more than any image's.
constexpr int64_t LargestRawDisk = int64_t{65536} * RecordDataSize;

// The ends of a copy that say the input holds no disk an image is made of.
bool RefusesTheInput(CopyEnd end) {
    switch (end) {
    case CopyEnd::UnknownSectorSize:
    case CopyEnd::NoSectorCount:
    case CopyEnd::CountTooLarge:
    case CopyEnd::CountInLargeField:
    case CopyEnd::SizeMismatch:
    case CopyEnd::GeometryDiffers:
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
                 LargeSectorCount(copy.Track.Run.Sectors[0]), HighestHeaderCount);
        return;
    case CopyEnd::CountInLargeField:
        Complain(raw,
                 "the boot sector gives its %" PRIu32
                 " sectors only in the 32-bit field, not in the 16-bit one an image's count is "
                 "held to",
                 LargeSectorCount(copy.Track.Run.Sectors[0]));
        return;
    case CopyEnd::SizeMismatch: {
        const int64_t needed = static_cast<int64_t>(copy.TotalSectors) * RecordDataSize;
        Complain(raw,
                 "%" PRId64 " bytes, fewer than the %" PRId32 " sectors (%" PRId64
                 " bytes) its boot sector gives",
                 copy.Source.Size, copy.TotalSectors, needed);
        return;
    }
    case CopyEnd::GeometryDiffers: {
        char text[512];
        DescribeGeometryMismatch(copy.DriveGeometry, "its boot sector", raw, text, sizeof text);
        Complain(raw, "%s", text);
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
    case CopyEnd::ForeignPart:
        ComplainOfRefusal(image, OutputRefusal::ForeignFile, copy.ImageFile.Output);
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
    case CopyEnd::NoRoom:
        Complain(image, "takes %" PRId64 " bytes, and its file system has %" PRId64 " free",
                 outcome.Needed, outcome.Room);
        return;
    }
}

// The image made whole in the scratch folder, onto standard output as it stands in the file.
bool SendImage(const char* path) {
    FileHandle file;
    if (FileOpenForReading(file, path, false) != 0) {
        ComplainErrno(path, file.Error != 0 ? file.Error : EIO);
        return false;
    }
    const auto buffer = std::make_unique<uint8_t[]>(SentBytes);
    bool sent = true;
    for (int64_t at = 0;; at += SentBytes) {
        if (PendingSignal() != 0) {
            sent = false; // the command ends as the signal would
            break;
        }
        size_t got = 0;
        if (FileReadAt(file, at, buffer.get(), SentBytes, got) != 0 && got == 0 &&
            file.Error != 0) {
            ComplainErrno(path, file.Error);
            sent = false;
            break;
        }
        if (got == 0) {
            break;
        }
        const int error = StandardOutputSend(buffer.get(), got);
        if (error != 0) {
            if (error != EINTR) {
                ComplainErrno("standard output", error);
            }
            sent = false;
            break;
        }
    }
    (void)FileClose(file);
    return sent;
}

// The image a pack writes, made from `rawName` under `imageName` (then, with `send`, sent to
// standard output); its line, naming it `shownImage`, on `lines` once it is all done. The exit
// status.
int PackInto(const char* rawName, const char* imageName, bool send, const char* shownImage,
             FILE* lines) {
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
        if (error == EINTR) {
            return 128 + PendingSignal();
        }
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
    if (send && !StandardOutputAllowed(&rawName, 1)) {
        return 1;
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
        if (RefusesTheInput(outcome.End) && IsQivImageFile(rawName, count)) {
            Complain(shownRaw,
                     "is a QIV image already (%" PRId32 " sectors), not a raw disk image; "
                     "'qivtool extract' makes a raw disk image of it",
                     count);
        } else {
            ComplainOfCopy(*copy, outcome, shownRaw);
        }
        return 1;
    }
    if (send && !SendImage(imageName)) {
        return 1;
    }
    const FloppyFormat* format = FloppyFormatOf(copy->BootParameters);
    fprintf(lines, "%s: %" PRId32 " sectors (%s) from %s", ShownName(shownImage).c_str(),
            copy->TotalSectors, format != nullptr ? format->Name : "unknown format",
            ShownName(shownRaw).c_str());
    const int64_t needed = static_cast<int64_t>(copy->TotalSectors) * RecordDataSize;
    if (copy->Source.Size > needed) {
        fprintf(lines, "; %" PRId64 " bytes behind them left out", copy->Source.Size - needed);
    }
    fprintf(lines, "\n");
    return 0;
}

} // namespace

int RunPack(const char* rawName, const char* imageName) {
    // "-": the image goes to standard output. It is made whole first, in a folder of its own, as
    // every image is (checked, synced), and only then sent: a refusal sends nothing.
    if (strcmp(imageName, "-") == 0) {
        if (StandardOutputIsTerminal()) {
            Complain("standard output", "is a terminal; send the image to a file or a pipe");
            return 1;
        }
        char folder[FileNameCapacity];
        const int error = ScratchFolderMake(folder, sizeof folder);
        if (error != 0) {
            ComplainErrno(folder, error);
            return 1;
        }
        const std::string made = std::string(folder) + "/standard output.QIV";
        const int status = PackInto(rawName, made.c_str(), true, "standard output", stderr);
        ScratchFolderRemove(folder);
        return status;
    }
    return PackInto(rawName, imageName, false, imageName, stdout);
}
