// An image written back onto a disk and read back (restore.h).
#include "convert/restore.h"

#include "disk/geometry.h"
#include "platform/drive_settings.h"
#include "platform/file_io.h"
#include "platform/floppy_format.h"
#include "platform/medium.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

RestoreOutcome Ended(RestoreEnd end, int error = 0) {
    RestoreOutcome outcome;
    outcome.End = end;
    outcome.Error = error;
    return outcome;
}

// The ends of the image's proof, in the restore's words.
RestoreOutcome FromProof(const CopyOutcome& proved) {
    RestoreOutcome outcome;
    outcome.Error = proved.Error;
    switch (proved.End) {
    case CopyEnd::Interrupted:
        outcome.End = RestoreEnd::Interrupted;
        break;
    case CopyEnd::BadRecord:
        outcome.End = RestoreEnd::BadRecord;
        outcome.Record = proved.Record;
        outcome.RecordNotRead = proved.RecordNotRead;
        break;
    case CopyEnd::HeaderDisagrees:
        outcome.End = RestoreEnd::HeaderDisagrees;
        break;
    case CopyEnd::ImageChanged:
        outcome.End = RestoreEnd::ImageChanged;
        break;
    default:
        outcome.End = RestoreEnd::ImageFailed;
        outcome.Code = proved.Code;
        break;
    }
    return outcome;
}

// A failure the medium made (a data error) belongs to the sectors of the request; any other one
// (write-protected, the disk gone, the drive busy) ends the restore.
bool MediumFailed(uint16_t status) {
    return status == StatusDataError;
}

bool StopAsked(RestoreEvents& events, RestoreOutcome& outcome) {
    if (!events.Interrupted()) {
        return false;
    }
    outcome.End = RestoreEnd::Interrupted;
    return true;
}

// Writes track `track` of the request that starts at `first` (its `count` sectors) from
// TrackBuffer: in one request, and where that fails on the medium, each sector on its own once;
// Written tells which went through. False, with the outcome, when the restore must end.
bool WriteTrackOfRequest(RestoreCopy& copy, RestoreEvents& events, int32_t first, int32_t at,
                         int32_t count, RestoreOutcome& outcome) {
    if (StopAsked(events, outcome)) {
        return false;
    }
    const uint16_t whole =
        WriteSectors(copy.Target, static_cast<uint32_t>(first + at), static_cast<uint32_t>(count),
                     copy.TrackBuffer, static_cast<uint32_t>(at));
    // A write reached the disk when the drive opened for it, whatever came of it.
    outcome.DiskPartlyWritten = outcome.DiskPartlyWritten || whole == 0 || copy.Target.Fd >= 0;
    if (whole == 0) {
        std::fill_n(copy.Written + at, count, true);
        return true;
    }
    if (!MediumFailed(whole)) {
        outcome.End = RestoreEnd::WriteFailed;
        outcome.Error = copy.Target.Error;
        outcome.Sector = first + at;
        return false;
    }
    for (int32_t index = at; index < at + count; ++index) {
        if (StopAsked(events, outcome)) {
            return false;
        }
        const uint16_t alone = WriteSectors(copy.Target, static_cast<uint32_t>(first + index), 1,
                                            copy.TrackBuffer, static_cast<uint32_t>(index));
        if (alone != 0 && !MediumFailed(alone)) {
            outcome.End = RestoreEnd::WriteFailed;
            outcome.Error = copy.Target.Error;
            outcome.Sector = first + index;
            return false;
        }
        copy.Written[index] = alone == 0;
        outcome.DiskPartlyWritten = outcome.DiskPartlyWritten || alone == 0;
    }
    return true;
}

// Reads the request's `count` sectors back from the medium into ReadBack: the floppy driver's own
// track buffer dropped first, else it would answer with what it was given. `held` tells, of each
// sector, that it was written and reads back as written.
bool ReadBackRequest(RestoreCopy& copy, RestoreEvents& events, int32_t first, int32_t count,
                     bool* held, RestoreOutcome& outcome) {
    if (StopAsked(events, outcome)) {
        return false;
    }
    uint16_t status = DriveFlushBuffer(copy.Source);
    if (status == 0) {
        status = ReadSectors(copy.Source, static_cast<uint32_t>(first),
                             static_cast<uint32_t>(count), copy.ReadBack);
    }
    const bool whole = status == 0;
    if (!whole && !MediumFailed(status)) {
        outcome.End = RestoreEnd::ReadBackFailed;
        outcome.Error = copy.Source.Error;
        outcome.Sector = first;
        return false;
    }
    for (int32_t index = 0; index < count; ++index) {
        bool read = whole;
        if (!whole) {
            if (StopAsked(events, outcome)) {
                return false;
            }
            const uint16_t alone = ReadSectors(copy.Source, static_cast<uint32_t>(first + index), 1,
                                               copy.ReadBack, static_cast<uint32_t>(index));
            if (alone != 0 && !MediumFailed(alone)) {
                outcome.End = RestoreEnd::ReadBackFailed;
                outcome.Error = copy.Source.Error;
                outcome.Sector = first + index;
                return false;
            }
            read = alone == 0;
        }
        held[index] =
            copy.Written[index] && read &&
            memcmp(copy.ReadBack.Sectors[index], copy.TrackBuffer.Sectors[index], SectorSize) == 0;
    }
    return true;
}

// One request's sectors (a cylinder, or a track where a cylinder is more than a request holds)
// onto the disk and back: each track written, the whole read back, and the tracks that do not
// hold written again, at most RestoreRewrites times; the sectors that still do not hold are
// noted.
bool RestoreRequest(RestoreCopy& copy, RestoreEvents& events, int32_t first, int32_t count,
                    RestoreOutcome& outcome) {
    const int32_t perTrack = static_cast<int32_t>(copy.SectorsPerTrack);
    bool held[DriveRunSectors] = {};
    std::fill_n(copy.Written, DriveRunSectors, false);
    for (int attempt = 0; attempt <= copy.RewritesAllowed; ++attempt) {
        for (int32_t at = 0; at < count; at += perTrack) {
            const int32_t length = std::min(perTrack, count - at);
            // The first time every track; then those with a sector that did not hold.
            if (attempt > 0 &&
                std::all_of(held + at, held + at + length, [](bool h) { return h; })) {
                continue;
            }
            if (attempt > 0) {
                ++copy.Rewrites;
            }
            if (!WriteTrackOfRequest(copy, events, first, at, length, outcome)) {
                return false;
            }
        }
        if (!ReadBackRequest(copy, events, first, count, held, outcome)) {
            return false;
        }
        if (std::all_of(held, held + count, [](bool h) { return h; })) {
            break;
        }
    }
    for (int32_t index = 0; index < count; ++index) {
        if (!held[index]) {
            copy.NotHeld[first + index] = true;
            ++copy.NotHeldCount;
        }
    }
    copy.Done += count;
    events.SectorsDone(copy.Done, copy.TotalSectors, copy.NotHeldCount, copy.Rewrites);
    return true;
}

// The image a batch at a time, proved to be the batch checked, gathered a request at a time in
// TrackBuffer.
bool WriteImage(RestoreCopy& copy, RestoreEvents& events, RestoreOutcome& outcome) {
    const int32_t perRequest = static_cast<int32_t>(copy.SectorsPerTrack * copy.TracksARequest);
    int32_t gathered = 0;
    int32_t batch = 0;
    CopyOutcome proved;
    for (int32_t first = 1; first <= copy.TotalSectors; first += StagingSlots, ++batch) {
        const int32_t count = BatchLength(copy.Proof, first);
        if (!ReadProvedBatch(copy.Proof, batch, first, proved)) {
            const bool written = outcome.DiskPartlyWritten;
            outcome = FromProof(proved);
            outcome.DiskPartlyWritten = written;
            return false;
        }
        for (int32_t slot = 0; slot < count; ++slot) {
            const int32_t sector = first + slot - 1;
            if (gathered < 0 || gathered >= static_cast<int32_t>(DriveRunSectors)) {
                outcome.End = RestoreEnd::ImageFailed;
                outcome.Code = CodeRangeCheck;
                return false;
            }
            memcpy(copy.TrackBuffer.Sectors[gathered],
                   RecordData(copy.Proof.StagingBuffer.Records[slot]), SectorSize);
            ++gathered;
            if ((sector + 1) % perRequest == 0 || sector + 1 == copy.TotalSectors) {
                if (!RestoreRequest(copy, events, sector + 1 - gathered, gathered, outcome)) {
                    return false;
                }
                gathered = 0;
            }
        }
    }
    return true;
}

// Every track formatted in the format the drive is set to, through the drive's one open.
bool FormatDisk(RestoreCopy& copy, RestoreEvents& events, RestoreOutcome& outcome) {
    const int32_t tracks = copy.TotalSectors / static_cast<int32_t>(copy.SectorsPerTrack);
    DriveClose(copy.Source);
    DriveClose(copy.Target);
    if (StopAsked(events, outcome)) {
        return false;
    }
    if (DriveBeginFormat(copy.Target) != 0) {
        outcome.End = RestoreEnd::FormatFailed;
        outcome.Error = copy.Target.Error;
        return false;
    }
    for (int32_t track = 0; track < tracks; ++track) {
        if (StopAsked(events, outcome)) {
            (void)DriveEndFormat(copy.Target);
            return false;
        }
        if (DriveFormatTrack(copy.Target, static_cast<unsigned>(track) / copy.Heads,
                             static_cast<unsigned>(track) % copy.Heads) != 0) {
            // The driver refuses a track it cannot format (EINVAL), or formats none while the
            // drive is open elsewhere (EBUSY), before it sends the controller anything.
            const int refused = copy.Target.Error;
            outcome.DiskPartlyWritten =
                copy.TracksFormatted > 0 || (refused != EINVAL && refused != EBUSY);
            outcome.End = RestoreEnd::FormatFailed;
            outcome.Error = copy.Target.Error;
            outcome.Track = track;
            (void)DriveEndFormat(copy.Target);
            return false;
        }
        ++copy.TracksFormatted;
        outcome.DiskPartlyWritten = true;
        events.TrackFormatted(copy.TracksFormatted, tracks);
    }
    if (DriveEndFormat(copy.Target) != 0) {
        outcome.End = RestoreEnd::FormatFailed;
        outcome.Error = copy.Target.Error;
        outcome.Track = tracks;
        return false;
    }
    return true;
}

// The format and the track layout the image is written in: the one --geometry names, else the
// one its boot sector describes; without either, the boot sector's own track where it gives one.
bool ChooseLayout(RestoreCopy& copy, RestoreOutcome& outcome) {
    copy.ImageBoot = ParseBootSector(copy.Proof.BootSector);
    if (copy.Named != nullptr) {
        if (copy.Named->TotalSectors != copy.TotalSectors) {
            outcome.End = RestoreEnd::GeometryDiffers;
            return false;
        }
        copy.ImageFormat = copy.Named;
    } else {
        copy.ImageFormat = FloppyFormatOf(copy.ImageBoot);
    }
    if (copy.ImageFormat != nullptr) {
        copy.SectorsPerTrack = copy.ImageFormat->SectorsPerTrack;
        copy.Heads = copy.ImageFormat->Heads;
    } else {
        const DiskGeometry geometry = GeometryOf(&copy.ImageBoot, copy.TotalSectors);
        copy.SectorsPerTrack = geometry.SectorsPerTrack;
        copy.Heads = geometry.Heads;
    }
    if (copy.SectorsPerTrack < 1 || copy.SectorsPerTrack > DriveRunSectors) {
        copy.SectorsPerTrack = 18;
    }
    copy.TracksARequest = copy.SectorsPerTrack * copy.Heads <= DriveRunSectors ? copy.Heads : 1;
    if (copy.Format && !DriveIsFloppyDriver(copy.DrivePath)) {
        outcome.End = RestoreEnd::CannotFormat;
        return false;
    }
    if (copy.Format && copy.ImageFormat == nullptr) {
        outcome.End = RestoreEnd::NoFormatNamed;
        return false;
    }
    return true;
}

// The drive set to the image's format before anything of the disk past its boot sector is read
// or written: the floppy driver may have taken the disk for another format, and would write each
// sector where that one keeps it. A disk to be formatted may read in no format at all, or in
// another: the drive is set to the image's all the same, unless it is a node of one format.
bool FitDriveToImage(RestoreCopy& copy, RestoreOutcome& outcome) {
    DiskShape shape = copy.ImageFormat != nullptr ? ShapeOfFormat(*copy.ImageFormat)
                                                  : ShapeOfBoot(copy.ImageBoot);
    shape.Sectors = copy.TotalSectors;
    if (copy.Format && !DriveIsFormatNode(copy.Target)) {
        const FloppyDriverEntry* entry =
            DriverEntryFor(*copy.ImageFormat, DriveKindOf(copy.Target));
        if (entry == nullptr) {
            outcome.End = RestoreEnd::NoDriveFormat;
            return false;
        }
        if (DriveSetGeometry(copy.Target, entry->Parameters) != 0) {
            outcome.End = RestoreEnd::GeometryRefused;
            outcome.Error = copy.Target.Error;
            return false;
        }
        return true;
    }
    // The writing opening asks: it holds the claim whose descriptor a setting is held through.
    copy.DriveGeometry = FitDriveToDisk(copy.Target, shape);
    DriveClose(copy.Target);
    if (copy.DriveGeometry.Fit == GeometryFit::Differs) {
        DescribeGeometryMismatch(copy.DriveGeometry, "the image", copy.DrivePath, copy.GeometryText,
                                 sizeof copy.GeometryText);
        outcome.End = RestoreEnd::DriveGeometryDiffers;
        return false;
    }
    return true;
}

// What the disk in the drive is now: it must read, unless it is to be formatted, and a file system
// of another size on it is written over only when --force says so.
bool LookAtDisk(RestoreCopy& copy, RestoreOutcome& outcome) {
    const uint16_t status = ReadSectors(copy.Source, 0, 1, copy.ReadBack);
    if (status != 0) {
        // A disk that reads in no format, or whose first sector fails on the medium, is what a
        // format is for; an empty drive or one that does not open is not.
        const bool unreadableDisk = copy.Source.NoFormatFound || status == StatusDataError;
        if (copy.Format && unreadableDisk) {
            return true;
        }
        outcome.End = RestoreEnd::NoDisk;
        outcome.Error = copy.Source.Error;
        outcome.Finding = copy.Source.NoFormatFound   ? DiskFinding::NoFormatFound
                          : status == StatusDataError ? DiskFinding::NotFormatted
                                                      : DiskFinding::None;
        return false;
    }
    const BootSectorFields disk = ParseBootSector(copy.ReadBack.Sectors[0]);
    if (!copy.Force && disk.BytesPerSector == SectorSize && disk.TotalSectors != 0 &&
        disk.TotalSectors != copy.TotalSectors) {
        outcome.End = RestoreEnd::OtherSize;
        outcome.Given = disk.TotalSectors;
        return false;
    }
    const int64_t driveSectors = copy.Source.Size / SectorSize;
    if (!copy.Format && copy.Source.Size > 0 && driveSectors < copy.TotalSectors) {
        outcome.End = RestoreEnd::DriveTooSmall;
        outcome.Given = static_cast<int32_t>(driveSectors);
        return false;
    }
    return true;
}

RestoreOutcome OpenAndProve(RestoreCopy& copy, RestoreEvents& events) {
    const uint16_t opened = OpenImage(copy.ImageFile, copy.ImageName, true);
    if (opened == CodeBeingWritten) {
        return Ended(RestoreEnd::ImageBusy);
    }
    RestoreOutcome outcome;
    const uint16_t header = opened != 0 ? opened : ReadImageHeader(copy.ImageFile);
    if (header != 0) {
        outcome.End = RestoreEnd::ImageFailed;
        outcome.Code = header;
        outcome.Error = copy.ImageFile.File.Error;
        return outcome;
    }
    if (copy.ImageFile.HeaderCount < 1 || copy.ImageFile.HeaderCount > RestoreMostSectors) {
        return Ended(RestoreEnd::NoImageCount);
    }
    copy.TotalSectors = copy.ImageFile.HeaderCount;
    copy.Proof.Image = &copy.ImageFile;
    copy.Proof.ImageName = copy.ImageName;
    copy.Proof.TotalSectors = copy.TotalSectors;
    CopyOutcome proved;
    if (!ProveWholeImage(copy.Proof, events, proved)) {
        return FromProof(proved);
    }
    return outcome;
}

RestoreOutcome RestoreImage(RestoreCopy& copy, RestoreEvents& events) {
    if (copy.ImageName[0] == '\0' || !FileNameExists(copy.ImageName)) {
        return Ended(RestoreEnd::ImageNotFound);
    }
    if (FileNameIsPipeOrSocket(copy.ImageName)) {
        return Ended(RestoreEnd::ImageNotAFile);
    }
    if (SameMedium(copy.ImageName, copy.DrivePath)) {
        return Ended(RestoreEnd::ImageIsDrive);
    }
    DriveAttach(copy.Source, copy.DrivePath, false);
    DriveAttach(copy.Target, copy.DrivePath, true);
    // The writer's claim covers the reads back too, and is taken before the first of them.
    if (!DriveClaim(copy.Target)) {
        return Ended(copy.Target.HeldBy == MediumHolder::Reader ? RestoreEnd::DriveBeingRead
                                                                : RestoreEnd::DriveBusy);
    }
    RestoreOutcome outcome = OpenAndProve(copy, events);
    if (outcome.End == RestoreEnd::Done && ChooseLayout(copy, outcome) &&
        FitDriveToImage(copy, outcome) && LookAtDisk(copy, outcome)) {
        const int32_t tracks =
            copy.Format ? copy.TotalSectors / static_cast<int32_t>(copy.SectorsPerTrack) : 0;
        events.RestoreStarts(copy.TotalSectors, tracks);
        if ((!copy.Format || FormatDisk(copy, events, outcome)) &&
            WriteImage(copy, events, outcome)) {
            // A failed sync is final: the system reports a lost write once.
            if (copy.Target.Fd >= 0 && DriveSync(copy.Target) != 0) {
                outcome.End = RestoreEnd::WriteFailed;
                outcome.Error = copy.Target.Error;
                outcome.Sector = copy.TotalSectors - 1;
            }
        }
    }
    CloseImage(copy.ImageFile);
    DriveClose(copy.Target);
    DriveClose(copy.Source);
    return outcome;
}

} // namespace

RestoreOutcome Restore(RestoreCopy& copy, RestoreEvents& events) {
    const RestoreOutcome outcome = RestoreImage(copy, events);
    DriveDetach(copy.Target);
    DriveDetach(copy.Source);
    return outcome;
}
