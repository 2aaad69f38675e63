// The copy from an image file onto a disk: its proof, its batches, its writes (file_to_disk.h).
#include "convert/file_to_disk.h"

#include "convert/boot_sector.h"
#include "convert/retries.h"
#include "image/record.h"
#include "platform/file_io.h"
#include "platform/medium.h"

#include <cstring>

namespace {

CopyOutcome Ended(CopyEnd end) {
    CopyOutcome outcome;
    outcome.End = end;
    return outcome;
}

bool ImageRead(uint16_t code, FileToDiskCopy& copy, CopyOutcome& outcome,
               std::source_location where = std::source_location::current()) {
    return IoSucceeded(code, copy.ImageFile.File.Error, copy.ImageName, outcome, where);
}

// True, with the outcome, when a signal asks the copy to stop: asked before every write request,
// so that a signal that came before the first leaves the disk as it was.
bool StopsBeforeWriting(CopyEvents& events, CopyOutcome& outcome) {
    if (!events.Interrupted()) {
        return false;
    }
    outcome.End = CopyEnd::Interrupted;
    return true;
}

// Writes TrackBuffer's `count` sectors from NextDiskSector on: one request; a request that failed
// is no attempt of any of its sectors, each is then written on its own, with its own retries.
// The progress follows every sector written.
bool WriteTrack(FileToDiskCopy& copy, CopyEvents& events, int32_t count, CopyOutcome& outcome) {
    bool written = false;
    if (StopsBeforeWriting(events, outcome)) {
        return false;
    }
    if (count >= 2) {
        events.DriveRequest();
        written = WriteSectors(copy.Target, static_cast<uint32_t>(copy.NextDiskSector),
                               static_cast<uint32_t>(count), copy.TrackBuffer) == 0;
    }
    for (int32_t index = 0; index < count; ++index) {
        if (!written) {
            if (StopsBeforeWriting(events, outcome)) {
                return false;
            }
            const auto attempt = [&] {
                return WriteSectors(copy.Target, static_cast<uint32_t>(copy.NextDiskSector), 1,
                                    copy.TrackBuffer, static_cast<uint32_t>(index));
            };
            events.DriveRequest();
            copy.TransferStatus = attempt();
            if (copy.TransferStatus != 0) {
                switch (RetryTransfer(events, copy.TransferStatus, attempt)) {
                case Retried::Succeeded:
                    break;
                case Retried::GaveUp:
                    outcome.End = CopyEnd::WriteFailed;
                    outcome.Sector = copy.NextDiskSector;
                    outcome.Error = copy.Target.Error;
                    outcome.Name = copy.DrivePath;
                    return false;
                case Retried::Interrupted:
                    if (copy.TransferStatus == 0) {
                        ++copy.NextDiskSector;
                    }
                    outcome.End = CopyEnd::Interrupted;
                    return false;
                }
            }
        }
        ++copy.NextDiskSector;
        events.SectorWritten(copy.NextDiskSector, copy.TotalSectors);
        if (events.Interrupted()) {
            outcome.End = CopyEnd::Interrupted;
            return false;
        }
    }
    return true;
}

// The copy: a batch of records at a time, proved to be the batch checked before its first sector
// goes on, the sectors gathered a track at a time in TrackBuffer.
bool CopyRecords(FileToDiskCopy& copy, CopyEvents& events, CopyOutcome& outcome) {
    const int32_t perTrack = static_cast<int32_t>(copy.Geometry.SectorsPerTrack);
    int32_t gathered = 0; // sectors of the current track in TrackBuffer
    int32_t batch = 0;
    for (int32_t first = 1; first <= copy.TotalSectors; first += StagingSlots, ++batch) {
        const int32_t count = BatchLength(copy.Proof, first);
        if (!ReadProvedBatch(copy.Proof, batch, first, outcome)) {
            return false;
        }
        for (int32_t slot = 0; slot < count; ++slot) {
            copy.CurrentSector = first + slot - 1;
            if (!InRange(gathered, 0, static_cast<int32_t>(DriveRunSectors) - 1, outcome)) {
                return false;
            }
            memcpy(copy.TrackBuffer.Sectors[gathered],
                   RecordData(copy.Proof.StagingBuffer.Records[slot]), SectorSize);
            ++gathered;
            const bool trackEnds = (copy.CurrentSector + 1) % perTrack == 0;
            const bool diskEnds = copy.CurrentSector + 1 == copy.TotalSectors;
            if (trackEnds || diskEnds) {
                if (!WriteTrack(copy, events, gathered, outcome)) {
                    return false;
                }
                gathered = 0;
            }
        }
    }
    return true;
}

// The drive set to the geometry of the boot sector the image holds (the disk's own where the
// image's gives none), before anything is written: the floppy driver may have taken the disk for
// another format, and would write each sector where that format keeps it.
bool FitDriveToImage(FileToDiskCopy& copy, CopyOutcome& outcome) {
    DiskShape shape = ShapeOfBoot(copy.BootParameters);
    int32_t got = 0;
    int partial = 0;
    if (ReadRecords(copy.ImageFile, 1, 1, copy.Proof.StagingBuffer, got, partial) == 0 &&
        got == 1 && StateOfRecord(copy.Proof.StagingBuffer.Records[0]) == RecordState::Good) {
        const BootSectorFields held =
            ParseBootSector(RecordData(copy.Proof.StagingBuffer.Records[0]));
        if (held.BytesPerSector == SectorSize && held.SectorsPerTrack != 0 && HeadsOf(held) != 0) {
            shape.SectorsPerTrack = held.SectorsPerTrack;
            shape.Heads = HeadsOf(held);
        }
    }
    copy.DriveGeometry = FitDriveToDisk(copy.Source, shape);
    if (copy.DriveGeometry.Fit == GeometryFit::Differs) {
        outcome.End = CopyEnd::GeometryDiffers;
        return false;
    }
    return true;
}

CopyOutcome ImageToDisk(FileToDiskCopy& copy, CopyEvents& events) {
    if (copy.ImageName[0] == '\0' || !FileNameExists(copy.ImageName)) {
        return Ended(CopyEnd::ImageNotFound);
    }
    if (FileNameIsPipeOrSocket(copy.ImageName)) {
        return Ended(CopyEnd::NotAFile);
    }
    if (SameMedium(copy.ImageName, copy.DrivePath)) {
        return Ended(CopyEnd::ImageIsDrive);
    }
    DriveAttach(copy.Source, copy.DrivePath, false);
    DriveAttach(copy.Target, copy.DrivePath, true);
    // The writer's claim covers the reads of the copy too; it is taken before the first of them,
    // so that no other program reads a disk half written, and none writes it meanwhile.
    if (!DriveClaim(copy.Target)) {
        CopyOutcome outcome =
            Ended(copy.Target.HeldBy == MediumHolder::Reader ? CopyEnd::DriveBeingRead
                                                             : CopyEnd::DriveBeingWritten);
        outcome.Name = copy.DrivePath;
        return outcome;
    }
    copy.CurrentSector = 0;
    CopyOutcome outcome;
    if (!ReadBootSector(copy.Source, copy.DrivePath, copy.TrackBuffer, events, copy.TransferStatus,
                        copy.BootParameters, outcome)) {
        return outcome;
    }
    copy.NextDiskSector = 0;

    const uint16_t opened = OpenImage(copy.ImageFile, copy.ImageName, true);
    if (opened == CodeBeingWritten) {
        return Ended(CopyEnd::BeingWritten);
    }
    if (!ImageRead(opened, copy, outcome) ||
        !ImageRead(ReadImageHeader(copy.ImageFile), copy, outcome)) {
        CloseImage(copy.ImageFile);
        return outcome;
    }
    if (copy.BootParameters.BytesPerSector != SectorSize) {
        outcome.End = CopyEnd::UnknownSectorSize;
    } else if (copy.BootParameters.TotalSectors == 0) {
        // The disk's count is the one in bytes 19-20: 0 there is the size of no image's disk.
        outcome.End = CopyEnd::SizeMismatch;
    } else {
        copy.TotalSectors = copy.BootParameters.TotalSectors;
        // Only the floppy driver reads by a geometry of its own; any other drive keeps the size
        // rule below, which lets an image onto a larger device.
        if (copy.TotalSectors == copy.ImageFile.HeaderCount && copy.Source.Floppy &&
            !FitDriveToImage(copy, outcome)) {
            CloseImage(copy.ImageFile);
            return outcome;
        }
        const int64_t driveSectors = copy.Source.Size / SectorSize;
        if (copy.TotalSectors != copy.ImageFile.HeaderCount ||
            (copy.Source.Size > 0 && driveSectors < copy.TotalSectors)) {
            outcome.End = CopyEnd::SizeMismatch;
        }
    }
    if (outcome.End != CopyEnd::Done) {
        CloseImage(copy.ImageFile);
        return outcome;
    }
    copy.Geometry = GeometryOf(&copy.BootParameters, copy.TotalSectors);

    events.CopyStarts(CopyDirection::FileToDisk, copy.TotalSectors);
    if (events.Interrupted()) {
        CloseImage(copy.ImageFile);
        return Ended(CopyEnd::Interrupted);
    }
    copy.Proof.Image = &copy.ImageFile;
    copy.Proof.ImageName = copy.ImageName;
    copy.Proof.TotalSectors = copy.TotalSectors;
    if (ProveWholeImage(copy.Proof, events, outcome) && CopyRecords(copy, events, outcome)) {
        // A failed sync is final: the system reports a lost write once, so a second sync would
        // prove nothing.
        if (copy.Target.Fd >= 0 && DriveSync(copy.Target) != 0) {
            outcome.End = CopyEnd::WriteFailed;
            outcome.Sector = copy.NextDiskSector;
            outcome.Error = copy.Target.Error;
            outcome.Name = copy.DrivePath;
        } else {
            const uint16_t closed = FileClose(copy.ImageFile.File);
            (void)IoSucceeded(closed, copy.ImageFile.File.Error, copy.ImageName, outcome);
            DriveClose(copy.Target);
            DriveClose(copy.Source);
            return outcome;
        }
    }
    outcome.DiskPartlyWritten = copy.NextDiskSector > 0 || copy.Target.Fd >= 0;
    CloseImage(copy.ImageFile);
    DriveClose(copy.Target);
    DriveClose(copy.Source);
    return outcome;
}

} // namespace

CopyOutcome FileToDisk(FileToDiskCopy& copy, CopyEvents& events) {
    const CopyOutcome outcome = ImageToDisk(copy, events);
    DriveDetach(copy.Target);
    DriveDetach(copy.Source);
    return outcome;
}
