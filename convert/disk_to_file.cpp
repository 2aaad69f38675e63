// "/DF" and qivtool's pack: a disk copied sector by sector into a new image (disk_to_file.h).
#include "convert/disk_to_file.h"

#include "convert/boot_sector.h"
#include "convert/retries.h"
#include "image/checksum.h"
#include "image/reader.h"
#include "platform/file_io.h"
#include "platform/medium.h"

#include <algorithm>
#include <cstring>

namespace {

CopyOutcome Ended(CopyEnd end) {
    CopyOutcome outcome;
    outcome.End = end;
    return outcome;
}

// The first read of CurrentSector, into its place in Track: its whole track in one request when
// the copy reaches it, and the sector on its own where that request failed.
uint16_t FirstReadOfSector(DiskToFileCopy& copy, CopyEvents& events) {
    if (KeptSectorAsksTheDrive(copy.Track, copy.CurrentSector)) {
        events.DriveRequest();
    }
    int error = 0;
    return ReadKeptSector(copy.Source, copy.Track, copy.CurrentSector, copy.TotalSectors, error);
}

// Each staged slot's record gets the checksum of its data: when it is written out, not when it
// was read.
void SealSlots(DiskToFileCopy& copy, int32_t count) {
    for (int32_t slot = 0; slot < count; ++slot) {
        StoredRecord& record = copy.StagingBuffer.Records[slot];
        StoreCheck(record, SectorChecksum(RecordData(record)));
    }
}

enum class Flushed : uint8_t { Done, Failed, Interrupted };

// Writes the staged sectors to the image file, each behind its checksum, the whole batch in one
// call. The counter shows every record in turn, up to the one that failed to be stored.
Flushed FlushToFile(DiskToFileCopy& copy, CopyEvents& events, CopyOutcome& outcome) {
    events.FlushStarts();
    if (events.Interrupted()) {
        return Flushed::Interrupted;
    }
    const int32_t batchCount = copy.NextSlot - 1;
    if (!InRange(batchCount, 0, StagingSlots, outcome)) {
        return Flushed::Failed;
    }
    SealSlots(copy, batchCount);
    int32_t stored = 0;
    const uint16_t code =
        WriteRecords(copy.ImageFile, copy.NextRecord, copy.StagingBuffer, batchCount, stored);
    const int32_t first = copy.NextRecord;
    for (copy.FlushSlot = 1; copy.FlushSlot <= batchCount; ++copy.FlushSlot) {
        events.RecordStored(copy.FlushSlot);
        if (copy.FlushSlot > stored && !IoSucceeded(code, copy.ImageFile.Output.File.Error,
                                                    copy.ImageFile.Output.Name, outcome)) {
            copy.NextRecord = first + stored;
            copy.NextSlot = 1;
            return Flushed::Failed;
        }
        ++copy.NextRecord;
        // A batch the file took only in part ends in its failure, interrupted or not.
        if (events.Interrupted() && stored == batchCount) {
            copy.NextRecord = first + batchCount; // the whole batch is in the file
            copy.NextSlot = 1;
            return Flushed::Interrupted;
        }
    }
    events.FlushEnds();
    copy.NextSlot = 1;
    return events.Interrupted() ? Flushed::Interrupted : Flushed::Done;
}

// A copy that stops keeps every sector read before it: the image being written holds them,
// durable, for a later attempt to start from. The copy has failed already; a failure here only
// keeps fewer.
void KeepStagedSectors(DiskToFileCopy& copy) {
    const int32_t count = copy.NextSlot - 1;
    if (count > 0 && count <= StagingSlots) {
        SealSlots(copy, count);
        int32_t stored = 0;
        (void)WriteRecords(copy.ImageFile, copy.NextRecord, copy.StagingBuffer, count, stored);
        copy.NextRecord += stored;
    }
    copy.NextSlot = 1;
}

// On a drive slow enough for a power cut to fall inside the copy (a floppy), what was read is made
// durable this often; a copy from a fast one is over before the first time.
constexpr auto DurableInterval = std::chrono::seconds(2);

// What was read made durable. The first time, every record not read yet becomes a placeholder
// before the header gets its count: from then on a power cut leaves each record a sector read or
// a placeholder, never the zeros of a part of the file not yet written, and a NAME.part resumed
// keeps every sector read up to the last time.
bool MakeReadDurable(DiskToFileCopy& copy, CopyOutcome& outcome) {
    ImageWriter& image = copy.ImageFile;
    uint16_t code = 0;
    if (!image.Counted) {
        code = WritePlaceholders(image, copy.NextRecord, copy.TotalSectors);
        if (code == 0) {
            code = CountImage(image);
        }
    }
    if (code == 0) {
        code = SyncImage(image);
    }
    copy.LastDurable = std::chrono::steady_clock::now();
    return IoSucceeded(code, image.Output.File.Error, image.Output.Name, outcome);
}

bool StageSector(DiskToFileCopy& copy, CopyOutcome& outcome) {
    const int64_t index = copy.CurrentSector - copy.Track.First;
    if (!InRange(copy.NextSlot, 1, StagingSlots, outcome) ||
        !InRange(static_cast<int32_t>(index), 0, static_cast<int32_t>(copy.Track.Count) - 1,
                 outcome)) {
        return false;
    }
    memcpy(RecordData(copy.StagingBuffer.Records[copy.NextSlot - 1]), copy.Track.Run.Sectors[index],
           SectorSize);
    ++copy.NextSlot;
    return true;
}

// The copy itself, once the image has been begun; the caller keeps or removes it on failure.
CopyOutcome CopySectors(DiskToFileCopy& copy, CopyEvents& events) {
    CopyOutcome outcome;
    const int32_t lastIndex = copy.TotalSectors - 1;
    for (copy.CurrentSector = 0; copy.CurrentSector <= lastIndex; ++copy.CurrentSector) {
        copy.TransferStatus = FirstReadOfSector(copy, events);
        if (copy.TransferStatus != 0) {
            int failures = 1; // the first read of its own, which failed
            const Retried retried = RetryTransfer(events, copy.TransferStatus, [&] {
                int error = 0;
                const uint16_t status =
                    RereadKeptSector(copy.Source, copy.Track, copy.CurrentSector, error);
                failures += status != 0;
                return status;
            });
            copy.Failures[copy.CurrentSector] = static_cast<uint8_t>(failures);
            if (retried == Retried::GaveUp) {
                KeepStagedSectors(copy);
                outcome.End = CopyEnd::ReadFailed;
                outcome.Sector = copy.CurrentSector;
                outcome.Error = copy.Source.Error;
                outcome.Name = copy.DrivePath;
                return outcome;
            }
            if (retried == Retried::Interrupted) {
                if (copy.TransferStatus == 0 && !StageSector(copy, outcome)) {
                    return outcome;
                }
                KeepStagedSectors(copy);
                return Ended(CopyEnd::Interrupted);
            }
        }
        events.SectorRead(copy.CurrentSector, copy.TotalSectors);
        if (!StageSector(copy, outcome)) {
            return outcome;
        }
        if (events.Interrupted()) {
            KeepStagedSectors(copy);
            return Ended(CopyEnd::Interrupted);
        }
        if (copy.NextSlot == StagingSlots + 1 || copy.CurrentSector == lastIndex) {
            switch (FlushToFile(copy, events, outcome)) {
            case Flushed::Done:
                if (copy.CurrentSector < lastIndex &&
                    std::chrono::steady_clock::now() - copy.LastDurable >= DurableInterval &&
                    !MakeReadDurable(copy, outcome)) {
                    return outcome;
                }
                break;
            case Flushed::Failed:
                return outcome;
            case Flushed::Interrupted:
                KeepStagedSectors(copy);
                return Ended(CopyEnd::Interrupted);
            }
        }
    }
    return outcome;
}

} // namespace

CopyEnd EndOfRefusal(OutputRefusal refusal) {
    switch (refusal) {
    case OutputRefusal::None:
        return CopyEnd::Done;
    case OutputRefusal::DanglingLink:
        return CopyEnd::DanglingLink;
    case OutputRefusal::SameAsInput:
        return CopyEnd::ImageIsDrive;
    case OutputRefusal::PartExists:
        return CopyEnd::PartKept;
    case OutputRefusal::ForeignFile:
        return CopyEnd::ForeignPart;
    case OutputRefusal::BeingWritten:
        return CopyEnd::BeingWritten;
    case OutputRefusal::SpecialFile:
    case OutputRefusal::Folder:
    case OutputRefusal::Exists: // never asked of an image: it may be replaced
        return CopyEnd::NotAFile;
    }
    return CopyEnd::NotAFile;
}

namespace {

// The end of a copy whose image name is refused, naming the file the refusal concerns.
CopyOutcome RefusedOutcome(const DiskToFileCopy& copy, OutputRefusal refusal) {
    CopyOutcome outcome = Ended(EndOfRefusal(refusal));
    const StagedOutput& output = copy.ImageFile.Output;
    switch (refusal) {
    case OutputRefusal::PartExists:
        outcome.Name = output.WorkName;
        break;
    case OutputRefusal::ForeignFile:
        outcome.Name = output.ForeignName;
        outcome.Reason = output.Foreign;
        break;
    default:
        outcome.Name = copy.ImageName;
        break;
    }
    return outcome;
}

CopyOutcome DiskToImage(DiskToFileCopy& copy, CopyEvents& events) {
    const char* inputs[] = {copy.DrivePath};
    const OutputRules rules = {inputs, 1, copy.DevicesInPlace};
    OutputRefusal refusal = OutputRefusal::None;
    // Every refusal the image's name calls for is made before the disk is touched; a name that
    // cannot be examined is left to the create, which reports why.
    (void)StagedCheck(copy.ImageFile.Output, copy.ImageName, rules, refusal);
    if (refusal != OutputRefusal::None) {
        return RefusedOutcome(copy, refusal);
    }
    if (OnFileSystemOf(copy.ImageName, copy.DrivePath)) {
        return Ended(CopyEnd::ImageOnDisk);
    }
    // Claimed before the question and the first read: a disk another program is writing would
    // be read half old, half new.
    DriveAttach(copy.Source, copy.DrivePath, false);
    if (!DriveClaim(copy.Source)) {
        CopyOutcome outcome = Ended(CopyEnd::DriveBeingWritten);
        outcome.Name = copy.DrivePath;
        return outcome;
    }
    if (copy.ImageName[0] != '\0' && FileNameExists(copy.ImageName)) {
        int key = events.AskOverwrite();
        if (key < 0) {
            return Ended(CopyEnd::Interrupted);
        }
        if (key >= 'a' && key <= 'z') {
            key = key - 'a' + 'A';
        }
        copy.OverwriteAnswer = static_cast<char>(key);
        if (copy.OverwriteAnswer != 'Y') {
            return Ended(CopyEnd::OverwriteDeclined);
        }
    }
    copy.NextRecord = 1;
    copy.NextSlot = 1;

    copy.CurrentSector = 0;
    CopyOutcome outcome;
    ForgetKeptTrack(copy.Track);
    if (!ReadBootSector(copy.Source, copy.DrivePath, copy.Track.Run, events, copy.TransferStatus,
                        copy.BootParameters, outcome)) {
        return outcome;
    }
    if (copy.BootParameters.BytesPerSector != SectorSize) {
        copy.DriveFormat = FormatTheDriveReads(copy.Source);
        return Ended(CopyEnd::UnknownSectorSize);
    }
    if (const CopyEnd end = CountEnd(copy.BootParameters, copy.Track.Run.Sectors[0]);
        end != CopyEnd::Done) {
        return Ended(end);
    }
    copy.TotalSectors = copy.BootParameters.TotalSectors;
    // Past the boot sector, each sector is read under its own number or not at all: a drive that
    // reads by another geometry would give the sectors of other places. A raw image packed from
    // a device larger than its disk keeps the size rule of its own below.
    if (!copy.RefuseShortDrive || copy.Source.Floppy) {
        copy.DriveGeometry = FitDriveToDisk(copy.Source, ShapeOfBoot(copy.BootParameters));
        if (copy.DriveGeometry.Fit == GeometryFit::Differs) {
            return Ended(CopyEnd::GeometryDiffers);
        }
    }
    if (copy.RefuseShortDrive &&
        copy.Source.Size < static_cast<int64_t>(copy.TotalSectors) * SectorSize) {
        return Ended(CopyEnd::SizeMismatch);
    }
    copy.Geometry = GeometryOf(&copy.BootParameters, copy.TotalSectors);
    copy.Track.PerTrack = copy.Geometry.SectorsPerTrack;
    // A copy that cannot fit is not begun: the disk is read no further than its boot sector. A
    // device written in place has no file system to fill.
    const char* workName = copy.ImageFile.Output.WorkName;
    int64_t room = 0;
    if (workName[0] != '\0' && !FitsBeside(workName, ImageLengthFor(copy.TotalSectors), room)) {
        outcome = Ended(CopyEnd::NoRoom);
        outcome.Needed = ImageLengthFor(copy.TotalSectors);
        outcome.Room = room;
        outcome.Name = copy.ImageName;
        return outcome;
    }

    // Only now, with every refusal behind, is a new image begun; the old one stays until the new
    // one is whole.
    const uint16_t begun = BeginImage(copy.ImageFile, copy.ImageName, rules, refusal);
    if (refusal != OutputRefusal::None) {
        return RefusedOutcome(copy, refusal);
    }
    const char* failed = copy.ImageFile.Output.FailedName;
    if (!IoSucceeded(begun, copy.ImageFile.Output.File.Error,
                     failed != nullptr ? failed : copy.ImageName, outcome)) {
        return outcome;
    }
    // The write first: its errno is read after it. The count comes once the records are durable.
    const uint16_t header = WriteUncountedHeader(copy.ImageFile, copy.TotalSectors);
    if (IoSucceeded(header, copy.ImageFile.Output.File.Error, copy.ImageFile.Output.Name,
                    outcome)) {
        events.CopyStarts(CopyDirection::DiskToFile, copy.TotalSectors);
        copy.LastDurable = std::chrono::steady_clock::now();
        outcome = events.Interrupted() ? Ended(CopyEnd::Interrupted) : CopySectors(copy, events);
    }
    if (outcome.End == CopyEnd::Done) {
        const uint16_t finished = FinishImage(copy.ImageFile);
        if (IoSucceeded(finished, copy.ImageFile.Output.File.Error, copy.ImageFile.Output.Name,
                        outcome)) {
            return outcome;
        }
        // A sync that failed before the rename leaves the whole copy as NAME.part.
        outcome.KeptIn = copy.KeepWhatWasRead ? ImageWorkName(copy.ImageFile) : nullptr;
        AbandonImage(copy.ImageFile, copy.KeepWhatWasRead);
        return outcome;
    }
    // Kept (and synced) only when it holds a sector: a header alone keeps nothing, and would
    // only stand in the way of the next copy.
    const bool keep = copy.KeepWhatWasRead && copy.NextRecord > 1;
    outcome.KeptIn = keep ? ImageWorkName(copy.ImageFile) : nullptr;
    AbandonImage(copy.ImageFile, keep);
    return outcome;
}

} // namespace

CopyOutcome DiskToFile(DiskToFileCopy& copy, CopyEvents& events) {
    const CopyOutcome outcome = DiskToImage(copy, events);
    // The claim ends with the copy: a copy onto the same drive may follow in the same run.
    DriveDetach(copy.Source);
    return outcome;
}
