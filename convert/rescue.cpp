#include "convert/rescue.h"

#include "image/checksum.h"
#include "image/reader.h"
#include "platform/file_io.h"

#include <algorithm>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;
// What was read reaches the medium at least this often; the map is kept as often.
constexpr auto SaveInterval = std::chrono::seconds(2);

RescueEnd ImageFailed(RescueCopy& copy) {
    copy.Error = copy.ImageFile.Output.File.Error;
    return RescueEnd::ImageFailed;
}

bool IsPlaceholder(const StoredRecord& record) {
    return StateOfRecord(record) == RecordState::NotRead;
}

// Record 1, where the file has it, is a placeholder: what the first steps of a new rescue leave.
bool HoldsOnlyPlaceholders(RescueCopy& copy, bool& failed) {
    size_t got = 0;
    const uint16_t code = ReadWrittenRecord(copy.ImageFile, 1, copy.Record, got);
    failed = code != 0 && code != CodeShortRead;
    return got < static_cast<size_t>(RecordSize) || IsPlaceholder(copy.Record);
}

// Which records hold their sector, checksum right; the file may end before the last of them,
// the rest being filled in by CompleteImage.
bool ReadRecordStates(RescueCopy& copy) {
    for (int32_t number = 1; number <= copy.Count; ++number) {
        size_t got = 0;
        const uint16_t code = ReadWrittenRecord(copy.ImageFile, number, copy.Record, got);
        if (code != 0 && code != CodeShortRead) {
            return false;
        }
        if (got < static_cast<size_t>(RecordSize)) {
            break;
        }
        copy.Good[number - 1] = StateOfRecord(copy.Record) == RecordState::Good;
    }
    return true;
}

// The image to fill: the name, or, where the name does not exist yet, the NAME.part a copy that
// did not finish kept beside it.
const char* ImageToFill(RescueCopy& copy) {
    if (FileNameExists(copy.ImageName) ||
        !StagedWorkName(copy.ImageName, copy.PartName, sizeof copy.PartName) ||
        !FileNameExists(copy.PartName) || FileNameIsFolder(copy.PartName)) {
        copy.PartName[0] = '\0';
        return copy.ImageName;
    }
    return copy.PartName;
}

RescueEnd OpenImageToFill(RescueCopy& copy) {
    copy.ImageUsed = ImageToFill(copy);
    const char* inputs[] = {copy.DrivePath};
    const OutputRules rules = {inputs, 1, false};
    OutputRefusal refusal = OutputRefusal::None;
    const uint16_t code = BeginImageInPlace(copy.ImageFile, copy.ImageUsed, rules, refusal);
    switch (refusal) {
    case OutputRefusal::None:
        break;
    case OutputRefusal::DanglingLink:
        return RescueEnd::DanglingLink;
    case OutputRefusal::SameAsInput:
        return RescueEnd::ImageIsDrive;
    case OutputRefusal::BeingWritten:
    case OutputRefusal::PartExists:
        return RescueEnd::ImageBusy;
    case OutputRefusal::SpecialFile:
    case OutputRefusal::Folder:
        return RescueEnd::ImageNotAFile;
    }
    if (code != 0 || WrittenLength(copy.ImageFile, copy.ImageLength) != 0) {
        return ImageFailed(copy);
    }
    size_t got = 0;
    const uint16_t read = ReadWrittenRecord(copy.ImageFile, 0, copy.Record, got);
    if (read != 0 && read != CodeShortRead) {
        return ImageFailed(copy);
    }
    copy.Count = got == static_cast<size_t>(RecordSize) ? StoredCheck(copy.Record) : 0;
    // A header of 0 is one never written, the placeholders going first and the header last: the
    // file is taken as new only when it holds nothing else.
    if (copy.Count == 0) {
        bool failed = false;
        if (got == static_cast<size_t>(RecordSize) && !HoldsOnlyPlaceholders(copy, failed)) {
            return failed ? ImageFailed(copy) : RescueEnd::HeaderZeroButData;
        }
        return RescueEnd::Done;
    }
    if (copy.Count < 1 || copy.Count > MostSectors) {
        return RescueEnd::NoDiskCount;
    }
    if (copy.ImageLength > ImageLengthFor(copy.Count)) {
        return RescueEnd::ImageTooLong;
    }
    return ReadRecordStates(copy) ? RescueEnd::Done : ImageFailed(copy);
}

// The count and the track length: from the image it goes on with, from the disk's boot sector
// when that reads and is sane, from the drive's size when that is a floppy format's, or from the
// command line. The drive's sector 0 is read once.
RescueEnd ChooseGeometry(RescueCopy& copy) {
    const bool driveBootRead = ReadSectors(copy.Source, 0, 1, copy.TrackBuffer) == 0;
    const bool imageBoot = copy.Count > 0 && copy.Good[0];
    uint8_t boot[512] = {};
    if (imageBoot) {
        size_t got = 0;
        if (ReadWrittenRecord(copy.ImageFile, 1, copy.Record, got) != 0) {
            return ImageFailed(copy);
        }
        memcpy(boot, RecordData(copy.Record), sizeof boot);
        if (driveBootRead && memcmp(copy.TrackBuffer.Sectors[0], boot, sizeof boot) != 0) {
            return RescueEnd::OtherBootSector;
        }
    } else if (driveBootRead) {
        memcpy(boot, copy.TrackBuffer.Sectors[0], sizeof boot);
        memcpy(copy.Boot, boot, sizeof boot);
        copy.BootRead = true;
    }
    const bool bootKnown = imageBoot || driveBootRead;
    const BootSectorFields fields = ParseBootSector(boot);
    const int32_t bootCount =
        bootKnown && fields.BytesPerSector == SectorSize ? fields.TotalSectors : 0;
    const int64_t driveSectors = copy.Source.Size / SectorSize;
    copy.FormatBySize =
        copy.Source.Size % SectorSize == 0 ? FloppyFormatOfCount(driveSectors) : nullptr;

    if (copy.Count > 0) {
        copy.CountFrom = CountSource::ImageHeader;
        if (copy.Sectors != 0 && copy.Sectors != copy.Count) {
            copy.Given = copy.Sectors;
            return RescueEnd::SectorsDiffer;
        }
        if (bootCount != 0 && bootCount != copy.Count) {
            copy.Given = bootCount;
            return RescueEnd::OtherCount;
        }
    } else if (copy.Sectors != 0) {
        copy.Count = copy.Sectors;
        copy.CountFrom = CountSource::CommandLine;
    } else if (bootCount != 0) {
        copy.Count = bootCount;
        copy.CountFrom = CountSource::BootSector;
    } else if (copy.FormatBySize != nullptr) {
        copy.Count = copy.FormatBySize->TotalSectors;
        copy.CountFrom = CountSource::DriveSize;
    } else {
        copy.BootRead = driveBootRead;
        return RescueEnd::CountUnknown;
    }
    // A boot sector that gives another count is not the disk's: its geometry is not taken.
    copy.Geometry = GeometryOf(bootKnown && bootCount != 0 ? &fields : nullptr, copy.Count);
    if (copy.Geometry.Source == GeometrySource::Assumed && copy.FormatBySize != nullptr) {
        copy.Geometry.SectorsPerTrack = copy.FormatBySize->SectorsPerTrack;
        copy.Geometry.Heads = copy.FormatBySize->Heads;
        copy.Geometry.Source = GeometrySource::FloppyFormat;
        copy.Geometry.Format = copy.FormatBySize;
    }
    return RescueEnd::Done;
}

// Gives an image without a header `count` records and fills every record the file lacks (or holds
// cut short) with a placeholder, then makes it durable; the header comes last, so an image with a
// header always has all its records.
bool CompleteImage(RescueCopy& copy, bool headerless) {
    int64_t first = copy.ImageLength / RecordSize;
    if (headerless || first < 1) {
        first = 1;
    }
    StoredRecord placeholder = {};
    StoreCheck(placeholder, UnreadCheck);
    for (int64_t number = first; number <= copy.Count; ++number) {
        if (WriteRecord(copy.ImageFile, static_cast<int32_t>(number), placeholder) != 0) {
            return false;
        }
    }
    if (SyncImage(copy.ImageFile) != 0) {
        return false;
    }
    if (headerless &&
        (WriteImageHeader(copy.ImageFile, copy.Count) != 0 || SyncImage(copy.ImageFile) != 0)) {
        return false;
    }
    copy.ImageLength = ImageLengthFor(copy.Count);
    return true;
}

int64_t CountNotTrimmed(const RescueCopy& copy) {
    return std::count(copy.States, copy.States + copy.Count, RescueSector::NonTrimmed);
}

void UpdateFigures(RescueCopy& copy) {
    RescueFigures& figures = copy.Figures;
    figures.Good = copy.Count - MissingSectors(copy);
    figures.Bad = 0;
    for (int32_t k = 0; k < copy.Count; ++k) {
        if (!copy.Good[k] && copy.FailedOnce[k]) {
            ++figures.Bad;
        }
    }
}

bool Save(RescueCopy& copy, RescueEvents& events) {
    if (copy.Unsynced) {
        if (SyncImage(copy.ImageFile) != 0) {
            events.ImageWriteFailed(copy.ImageFile.Output.File.Error);
            copy.Broken = true;
            return false;
        }
        copy.Unsynced = false;
    }
    copy.LastSave = Clock::now();
    if (!events.SaveMap(copy.Position, copy.States, copy.Count)) {
        copy.Broken = true;
        return false;
    }
    return true;
}

// Between requests: the image synced and the map saved every few seconds, the line redrawn.
void Checkpoint(RescueCopy& copy, RescueEvents& events) {
    UpdateFigures(copy);
    events.Progress(copy.Figures);
    if (Clock::now() - copy.LastSave >= SaveInterval) {
        Save(copy, events);
    }
}

void Keep(RescueCopy& copy, RescueEvents& events, int64_t sector, const uint8_t* data) {
    const size_t k = static_cast<size_t>(sector);
    memcpy(RecordData(copy.Record), data, SectorSize);
    StoreCheck(copy.Record, SectorChecksum(RecordData(copy.Record)));
    if (WriteRecord(copy.ImageFile, static_cast<int32_t>(sector + 1), copy.Record) != 0) {
        events.ImageWriteFailed(copy.ImageFile.Output.File.Error);
        copy.Broken = true;
        return;
    }
    copy.Good[k] = true;
    copy.Unsynced = true;
    copy.States[k] = RescueSector::Finished;
    ++copy.Recovered;
    if (copy.FailedOnce[k]) {
        ++copy.RecoveredAfterFailures;
    }
}

// A drive request, timed for the estimate of the time left.
template <class Request> uint16_t Timed(int64_t& requests, double& seconds, Request request) {
    const auto start = Clock::now();
    const uint16_t status = request();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++requests;
    return status;
}

bool Stopping(RescueCopy& copy, RescueEvents& events) {
    return copy.Broken || events.Interrupted();
}

void TrackPass(RescueCopy& copy, RescueEvents& events) {
    const int64_t count = copy.Count;
    const int64_t perTrack = copy.Geometry.SectorsPerTrack;
    bool made = false;
    copy.Position = {0, RescuePhase::Copying, 1};
    copy.Figures.Pass = 1;
    copy.Figures.BySector = false;
    for (int64_t first = 0; first < count && !Stopping(copy, events); first += perTrack) {
        const int64_t length = std::min(perTrack, count - first);
        const int64_t tracksLeft = (count - first - length + perTrack - 1) / perTrack;
        copy.Figures.TracksLeft = tracksLeft;
        copy.Figures.SectorReadsLeft = CountNotTrimmed(copy) * copy.Retries;
        if (std::all_of(copy.Good + first, copy.Good + first + length,
                        [](bool good) { return good; })) {
            continue;
        }
        made = true;
        copy.Position.Sector = copy.Figures.Sector = first;
        events.Progress(copy.Figures);
        const uint16_t status = Timed(copy.Figures.TrackRequests, copy.Figures.TrackSeconds, [&] {
            return ReadSectors(copy.Source, static_cast<uint32_t>(first),
                               static_cast<uint32_t>(length), copy.TrackBuffer);
        });
        for (int64_t sector = first; sector < first + length && !copy.Broken; ++sector) {
            if (copy.Good[sector]) {
                continue;
            }
            if (status == 0) {
                Keep(copy, events, sector, copy.TrackBuffer.Sectors[sector - first]);
            } else {
                // A failed track request is no attempt of any of its sectors.
                copy.States[sector] = RescueSector::NonTrimmed;
            }
        }
        Checkpoint(copy, events);
    }
    if (made) {
        ++copy.Passes;
    }
}

// A read far from where the next pass starts, and on a floppy a controller reset: the head comes
// back to the bad sectors from elsewhere, recalibrated, as a person would re-seat a disk.
void MoveHeadAway(RescueCopy& copy, int64_t nextSector) {
    const int64_t count = copy.Count;
    int64_t far = -1;
    if (nextSector < count / 2) {
        for (int64_t k = count - 1; k > nextSector && far < 0; --k) {
            far = copy.Good[k] ? k : -1;
        }
    } else {
        for (int64_t k = 0; k < nextSector && far < 0; ++k) {
            far = copy.Good[k] ? k : -1;
        }
    }
    if (far >= 0) {
        Timed(copy.Figures.SectorRequests, copy.Figures.SectorSeconds, [&] {
            return ReadSectors(copy.Source, static_cast<uint32_t>(far), 1, copy.TrackBuffer);
        });
    }
    (void)DriveReset(copy.Source);
}

void SectorPasses(RescueCopy& copy, RescueEvents& events) {
    for (int retry = 1; retry <= copy.Retries && !Stopping(copy, events); ++retry) {
        const bool* missing = std::find(copy.Good, copy.Good + copy.Count, false);
        if (missing == copy.Good + copy.Count) {
            break;
        }
        const int64_t first = missing - copy.Good;
        MoveHeadAway(copy, first);
        ++copy.Passes;
        copy.Position = {first, RescuePhase::Retrying, retry + 1};
        copy.Figures.Pass = retry + 1;
        copy.Figures.BySector = true;
        for (int64_t sector = first; sector < copy.Count && !Stopping(copy, events); ++sector) {
            if (copy.Good[sector]) {
                continue;
            }
            copy.Position.Sector = copy.Figures.Sector = sector;
            copy.Figures.TracksLeft = 0;
            copy.Figures.SectorReadsLeft =
                std::max<int64_t>(MissingSectors(copy) * (copy.Retries - retry + 1) - 1, 0);
            events.Progress(copy.Figures);
            const double before = copy.Figures.SectorSeconds;
            const uint16_t status =
                Timed(copy.Figures.SectorRequests, copy.Figures.SectorSeconds, [&] {
                    return ReadSectors(copy.Source, static_cast<uint32_t>(sector), 1,
                                       copy.TrackBuffer);
                });
            if (status != 0) {
                ++copy.Figures.FailedRequests;
                copy.Figures.FailedSeconds += copy.Figures.SectorSeconds - before;
                copy.States[sector] = RescueSector::BadSector;
                copy.FailedOnce[sector] = true;
            } else {
                Keep(copy, events, sector, copy.TrackBuffer.Sectors[0]);
            }
            Checkpoint(copy, events);
        }
    }
}

// The image is whole: a NAME.part finished in place goes to the name it was kept for.
bool PutFinishedPartInPlace(RescueCopy& copy, RescueEvents& events) {
    if (copy.PartName[0] == '\0' || MissingSectors(copy) != 0 || events.Interrupted()) {
        return true;
    }
    if (InPlaceMoveTo(copy.ImageFile.Output, copy.ImageName) != 0) {
        events.ImageWriteFailed(copy.ImageFile.Output.File.Error);
        return false;
    }
    copy.ImageUsed = copy.ImageName;
    return true;
}

RescueEnd Rescued(RescueCopy& copy, RescueEvents& events) {
    copy.Started = Clock::now();
    copy.LastSave = copy.Started;
    for (int32_t k = 0; k < copy.Count; ++k) {
        copy.States[k] = copy.Good[k] ? RescueSector::Finished : RescueSector::NonTried;
    }
    copy.Figures.Sectors = copy.Count;
    copy.Figures.LastPass = 1 + copy.Retries;
    if (copy.BootRead && !copy.Good[0]) {
        Keep(copy, events, 0, copy.Boot);
    }
    TrackPass(copy, events);
    SectorPasses(copy, events);
    const bool interrupted = events.Interrupted();
    if (!interrupted && !copy.Broken) {
        copy.Position.Phase = RescuePhase::Finished;
    }
    const bool saved = !copy.Broken && Save(copy, events) && PutFinishedPartInPlace(copy, events);
    UpdateFigures(copy);
    copy.Figures.TracksLeft = 0;
    copy.Figures.SectorReadsLeft = 0;
    if (!saved) {
        return RescueEnd::Broken;
    }
    return interrupted ? RescueEnd::Interrupted : RescueEnd::Done;
}

} // namespace

int64_t MissingSectors(const RescueCopy& copy) {
    return std::count(copy.Good, copy.Good + copy.Count, false);
}

RescueEnd Rescue(RescueCopy& copy, RescueEvents& events) {
    DriveAttach(copy.Source, copy.DrivePath, false);
    if (DriveFlushBuffer(copy.Source) != 0) {
        copy.Error = copy.Source.Error;
        DriveClose(copy.Source);
        return RescueEnd::DriveFailed;
    }
    RescueEnd end = OpenImageToFill(copy);
    if (end == RescueEnd::Done) {
        const bool headerless = copy.Count == 0;
        end = ChooseGeometry(copy);
        if (end == RescueEnd::Done) {
            const int64_t driveSectors = copy.Source.Size / SectorSize;
            if (driveSectors > 0 && driveSectors < copy.Count) {
                events.DriveSmallerThanDisk(driveSectors, copy.Count);
            }
            end = CompleteImage(copy, headerless) ? Rescued(copy, events) : ImageFailed(copy);
        }
    }
    // A refused image this run made, with nothing in it yet, goes again.
    FinishImage(copy.ImageFile);
    DriveClose(copy.Source);
    return end;
}
