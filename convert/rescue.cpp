#include "convert/rescue.h"

#include "convert/rescue_order.h"
#include "image/checksum.h"
#include "image/reader.h"
#include "platform/drive_settings.h"
#include "platform/file_io.h"
#include "platform/medium.h"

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

enum class FirstRecord : uint8_t { Placeholder, Data, Failed };

// Record 1, where the file has it, is a placeholder: what the first steps of a new rescue leave.
// A record that cannot be read is neither: the file must not be taken as new on a read error.
FirstRecord FirstRecordOf(RescueCopy& copy) {
    size_t got = 0;
    const uint16_t code = ReadWrittenRecord(copy.ImageFile, 1, copy.Record, got);
    if (code != 0 && code != CodeShortRead) {
        return FirstRecord::Failed;
    }
    return got < static_cast<size_t>(RecordSize) || IsPlaceholder(copy.Record)
               ? FirstRecord::Placeholder
               : FirstRecord::Data;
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

// The image to fill: the NAME.part a copy that did not finish kept beside the name, where there
// is one, and otherwise the name. What the name holds meanwhile (an older image, of this disk or
// another) stays as it is until the NAME.part is whole and takes its place.
const char* ImageToFill(RescueCopy& copy) {
    if (!StagedWorkName(copy.ImageName, copy.PartName, sizeof copy.PartName) ||
        !FileNameExists(copy.PartName) || FileNameIsFolder(copy.PartName)) {
        copy.PartName[0] = '\0';
        return copy.ImageName;
    }
    copy.ReplacesImage = FileNameExists(copy.ImageName);
    return copy.PartName;
}

RescueEnd OpenImageToFill(RescueCopy& copy) {
    copy.ImageUsed = ImageToFill(copy);
    if (OnFileSystemOf(copy.ImageUsed, copy.DrivePath)) {
        return RescueEnd::ImageOnDisk;
    }
    // The image the NAME.part is to replace is never the drive, and is claimed as a copy's new
    // image claims it: a restore reading it now, or a rescue filling it, is left to end first.
    if (copy.ReplacesImage && SameMedium(copy.ImageName, copy.DrivePath)) {
        return RescueEnd::ImageIsDrive;
    }
    if (copy.ReplacesImage && NameHeldByAnother(copy.ImageName)) {
        return RescueEnd::ImageBusy;
    }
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
    case OutputRefusal::Exists: // never asked of an image filled in place
        return RescueEnd::ImageNotAFile;
    case OutputRefusal::ForeignFile:
        return RescueEnd::ImageForeign;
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
    // file is taken as new only when it holds nothing else. A NAME.part gets its count only once
    // every record in it is durable: without one, nothing in it counts as read.
    if (copy.Count == 0) {
        if (got < static_cast<size_t>(RecordSize) || copy.PartName[0] != '\0') {
            return RescueEnd::Done;
        }
        switch (FirstRecordOf(copy)) {
        case FirstRecord::Placeholder:
            return RescueEnd::Done;
        case FirstRecord::Data:
            return RescueEnd::HeaderZeroButData;
        case FirstRecord::Failed:
            return ImageFailed(copy);
        }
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
    // A boot sector that gives another count (one --sectors overrides) is not the disk's: its
    // geometry is not taken.
    copy.Geometry =
        GeometryOf(bootCount != 0 && bootCount == copy.Count ? &fields : nullptr, copy.Count);
    if (copy.Geometry.Source == GeometrySource::Assumed && copy.FormatBySize != nullptr) {
        copy.Geometry = GeometryOf(nullptr, copy.FormatBySize->TotalSectors);
    }
    return RescueEnd::Done;
}

// Before anything is written, what tells a disk from another of its set is read again and must
// be what the image holds: the tracks of the boot sector, the FATs and the root folder (at most
// this many sectors of them: a FAT16 disk of 65535 sectors keeps 545 there), and this many tracks
// of the data, spread over the disk. Every read is a track, as the rescue reads.
constexpr int64_t SameDiskAreaSectors = 640;
constexpr int64_t SameDiskDataTracks = 8;

enum class Held : uint8_t { Same, Differs, ImageFailed };

// Whether the image holds a sector of the `length` from `first` whole.
bool HoldsAny(const RescueCopy& copy, int64_t first, int64_t length) {
    return std::any_of(copy.Good + first, copy.Good + first + length,
                       [](bool good) { return good; });
}

// Sector `sector` as the drive gave it against its record in the image.
Held AsHeld(RescueCopy& copy, int64_t sector, const uint8_t (&read)[SectorSize]) {
    size_t got = 0;
    if (ReadWrittenRecord(copy.ImageFile, static_cast<int32_t>(sector + 1), copy.Record, got) !=
        0) {
        return Held::ImageFailed;
    }
    if (memcmp(read, RecordData(copy.Record), SectorSize) != 0) {
        copy.Given = static_cast<int32_t>(sector);
        return Held::Differs;
    }
    return Held::Same;
}

// The sectors the image holds whole of the track from `first`, read in one request. When the
// request fails, those before `alone` are read again one by one (the FATs and the root folder
// must be compared where they read at all); a sector that does not read cannot be told.
RescueEnd CompareTrack(RescueCopy& copy, RescueEvents& events, int64_t first, int64_t alone) {
    const int64_t length = std::min<int64_t>(copy.Geometry.SectorsPerTrack, copy.Count - first);
    if (!HoldsAny(copy, first, length)) {
        return RescueEnd::Done;
    }
    if (events.Interrupted()) {
        return RescueEnd::Interrupted;
    }
    const bool whole = ReadSectors(copy.Source, static_cast<uint32_t>(first),
                                   static_cast<uint32_t>(length), copy.TrackBuffer) == 0;
    for (int64_t k = first; k < first + length; ++k) {
        if (!copy.Good[k] || (!whole && k >= alone)) {
            continue;
        }
        const uint8_t(*read)[SectorSize] = &copy.TrackBuffer.Sectors[k - first];
        if (!whole) {
            if (events.Interrupted()) {
                return RescueEnd::Interrupted;
            }
            if (ReadSectors(copy.Source, static_cast<uint32_t>(k), 1, copy.TrackBuffer) != 0) {
                continue;
            }
            read = &copy.TrackBuffer.Sectors[0];
        }
        switch (AsHeld(copy, k, *read)) {
        case Held::Same:
            break;
        case Held::Differs:
            return RescueEnd::OtherSector;
        case Held::ImageFailed:
            return ImageFailed(copy);
        }
    }
    return RescueEnd::Done;
}

// A rescue never fills one disk's image with another's sectors, not even with a disk of the same
// set: the same boot sector and the same common files, but files and folders of its own, which
// its FATs and folders tell. Where the boot sector gives no FAT layout, the first track stands for
// them.
RescueEnd SameDiskAsTheImage(RescueCopy& copy, RescueEvents& events) {
    if (MissingSectors(copy) == copy.Count) {
        return RescueEnd::Done;
    }
    const int64_t perTrack = copy.Geometry.SectorsPerTrack;
    uint32_t area = 0;
    if (copy.Good[0]) {
        size_t got = 0;
        if (ReadWrittenRecord(copy.ImageFile, 1, copy.Record, got) != 0) {
            return ImageFailed(copy);
        }
        area = SystemAreaSectors(ParseBootSector(RecordData(copy.Record)));
    } else if (copy.BootRead) {
        area = SystemAreaSectors(ParseBootSector(copy.Boot));
    }
    // A boot sector whose layout does not fit the disk is no FAT disk's.
    const bool fat = area > 0 && static_cast<int64_t>(area) < copy.Count;
    const int64_t areaEnd =
        std::min<int64_t>({fat ? area : perTrack, SameDiskAreaSectors, copy.Count});
    for (int64_t first = 0; first < areaEnd; first += perTrack) {
        const RescueEnd end = CompareTrack(copy, events, first, areaEnd);
        if (end != RescueEnd::Done) {
            return end;
        }
    }
    // The data: tracks behind the area that hold a sector of the image, evenly spread.
    const int64_t firstData = (areaEnd + perTrack - 1) / perTrack * perTrack;
    int64_t candidates = 0;
    for (int64_t first = firstData; first < copy.Count; first += perTrack) {
        const int64_t length = std::min(perTrack, copy.Count - first);
        candidates += HoldsAny(copy, first, length);
    }
    const int64_t step = std::max<int64_t>(candidates / SameDiskDataTracks, 1);
    int64_t seen = 0;
    int64_t compared = 0;
    for (int64_t first = firstData; first < copy.Count && compared < SameDiskDataTracks;
         first += perTrack) {
        const int64_t length = std::min(perTrack, copy.Count - first);
        if (!HoldsAny(copy, first, length) || seen++ % step != 0) {
            continue;
        }
        ++compared;
        const RescueEnd end = CompareTrack(copy, events, first, first);
        if (end != RescueEnd::Done) {
            return end;
        }
    }
    return RescueEnd::Done;
}

// Gives an image without a header `count` records and fills every record the file lacks (or holds
// cut short) with a placeholder, then makes it durable; the header comes last, so an image with a
// header always has all its records. An image without a header is emptied first: nothing it held
// stays behind, not even past the last record of this disk.
bool CompleteImage(RescueCopy& copy, bool headerless) {
    int64_t first = copy.ImageLength / RecordSize;
    if (headerless) {
        if (copy.ImageLength > 0 && EmptyImage(copy.ImageFile) != 0) {
            return false;
        }
        first = 1;
    }
    if (first < 1) {
        first = 1;
    }
    if (first <= copy.Count &&
        WritePlaceholders(copy.ImageFile, static_cast<int32_t>(first), copy.Count) != 0) {
        return false;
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

// Every change of a sector's state goes through here, so that the counts stay true.
void SetState(RescueCopy& copy, int64_t k, RescueSector state) {
    const RescueSector old = copy.States[k];
    copy.Untried += (state == RescueSector::NonTrimmed) - (old == RescueSector::NonTrimmed);
    copy.Failed += (state == RescueSector::BadSector) - (old == RescueSector::BadSector);
    copy.States[k] = state;
}

void UpdateFigures(RescueCopy& copy) {
    RescueFigures& figures = copy.Figures;
    figures.Good = copy.Count - MissingSectors(copy);
    figures.Bad = copy.Untried + copy.Failed;
    figures.Settled = figures.Good + copy.GivenUp;
    figures.Work.FirstReadsLeft = copy.Untried;
    figures.Work.Failed = copy.Failed;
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

// Before a request: the line shows the sector it is for.
void ShowRequest(RescueCopy& copy, RescueEvents& events, int64_t sector) {
    copy.Position.Sector = copy.Figures.Sector = sector;
    UpdateFigures(copy);
    events.Progress(copy.Figures);
}

void Keep(RescueCopy& copy, RescueEvents& events, int64_t sector, const uint8_t* data) {
    memcpy(RecordData(copy.Record), data, SectorSize);
    StoreCheck(copy.Record, SectorChecksum(RecordData(copy.Record)));
    if (WriteRecord(copy.ImageFile, static_cast<int32_t>(sector + 1), copy.Record) != 0) {
        events.ImageWriteFailed(copy.ImageFile.Output.File.Error);
        copy.Broken = true;
        return;
    }
    copy.Good[sector] = true;
    copy.Unsynced = true;
    if (copy.States[sector] == RescueSector::BadSector) {
        ++copy.RecoveredAfterFailures;
    }
    SetState(copy, sector, RescueSector::Finished);
    ++copy.Recovered;
}

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Stopping(RescueCopy& copy, RescueEvents& events) {
    return copy.Broken || events.Interrupted();
}

bool TrackIsWhole(const RescueCopy& copy, int64_t first, int64_t length) {
    return std::all_of(copy.Good + first, copy.Good + first + length,
                       [](bool good) { return good; });
}

void TrackPass(RescueCopy& copy, RescueEvents& events) {
    const int64_t count = copy.Count;
    const int64_t perTrack = copy.Geometry.SectorsPerTrack;
    RescueWork& work = copy.Figures.Work;
    work.FirstPass = true;
    work.PassesAfter = copy.Retries - 1;
    work.TracksLeft = 0;
    for (int64_t first = 0; first < count; first += perTrack) {
        work.TracksLeft += !TrackIsWhole(copy, first, std::min(perTrack, count - first));
    }
    copy.Position = {0, RescuePhase::Copying, 1};
    copy.Figures.Pass = 1;
    copy.Figures.BySector = false;
    const bool any = work.TracksLeft > 0;
    for (int64_t first = 0; first < count && !Stopping(copy, events); first += perTrack) {
        const int64_t length = std::min(perTrack, count - first);
        if (TrackIsWhole(copy, first, length)) {
            continue;
        }
        ShowRequest(copy, events, first);
        const auto start = Clock::now();
        const uint16_t status = ReadSectors(copy.Source, static_cast<uint32_t>(first),
                                            static_cast<uint32_t>(length), copy.TrackBuffer);
        RescueTimed& tracks = copy.Figures.Measured.Tracks;
        tracks.Seconds += SecondsSince(start);
        ++tracks.Count;
        --work.TracksLeft;
        copy.Figures.Measured.FailedTracks += status != 0;
        for (int64_t sector = first; sector < first + length && !copy.Broken; ++sector) {
            if (copy.Good[sector]) {
                continue;
            }
            if (status == 0) {
                Keep(copy, events, sector, copy.TrackBuffer.Sectors[sector - first]);
            } else {
                // A failed track request is no attempt of any of its sectors.
                SetState(copy, sector, RescueSector::NonTrimmed);
            }
        }
        Checkpoint(copy, events);
    }
    work.FirstPass = false;
    if (any) {
        ++copy.Passes;
    }
}

// The head taken away from the sectors still missing and back, as a person would re-seat a disk:
// on a floppy a controller reset, after which the driver recalibrates the head at cylinder 0
// before the next read; elsewhere a read far from where the next pass starts.
void MoveHeadAway(RescueCopy& copy, int64_t nextSector) {
    const auto start = Clock::now();
    if (copy.Source.Floppy) {
        (void)DriveReset(copy.Source);
        copy.MoveInNextRead = true;
    } else {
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
            (void)ReadSectors(copy.Source, static_cast<uint32_t>(far), 1, copy.TrackBuffer);
        }
    }
    RescueTimed& moves = copy.Figures.Measured.Moves;
    moves.Seconds += SecondsSince(start);
    ++moves.Count;
}

// One read of a sector of its own, in a sector pass.
bool TrySector(RescueCopy& copy, RescueEvents& events, int64_t sector, bool lastPass) {
    const bool retry = copy.States[sector] == RescueSector::BadSector;
    RescueMeasured& measured = copy.Figures.Measured;
    ShowRequest(copy, events, sector);
    const auto start = Clock::now();
    const bool failed =
        ReadSectors(copy.Source, static_cast<uint32_t>(sector), 1, copy.TrackBuffer) != 0;
    const double seconds = SecondsSince(start);
    if (copy.MoveInNextRead) {
        measured.Moves.Seconds += seconds;
        ++measured.MovesWithARead;
        copy.MoveInNextRead = false;
    } else {
        RescueTimed& timed =
            retry ? measured.Retries : (failed ? measured.FailedReads : measured.GoodReads);
        timed.Seconds += seconds;
        ++timed.Count;
    }
    if (retry) {
        --copy.Figures.Work.RetriesLeft;
    }
    if (!failed) {
        Keep(copy, events, sector, copy.TrackBuffer.Sectors[0]);
    } else {
        SetState(copy, sector, RescueSector::BadSector);
        copy.Failures[sector] += copy.Failures[sector] < UINT8_MAX;
        copy.GivenUp += lastPass;
    }
    Checkpoint(copy, events);
    return failed;
}

// One sector pass over the tracks from `first` on, each track's sectors in the order that waits
// the fewest revolutions (rescue_order.h).
void SectorPass(RescueCopy& copy, RescueEvents& events, int64_t first, bool lastPass) {
    const int64_t count = copy.Count;
    const int64_t perTrack = copy.Geometry.SectorsPerTrack;
    const int64_t heads = std::max<int64_t>(copy.Geometry.Heads, 1);
    TrackTry tries[DriveRunSectors];
    LastTry last;
    int64_t lastCylinder = -1;
    for (int64_t start = first / perTrack * perTrack; start < count && !Stopping(copy, events);
         start += perTrack) {
        const int length = static_cast<int>(std::min(perTrack, count - start));
        if (TrackIsWhole(copy, start, length)) {
            continue;
        }
        for (int p = 0; p < length; ++p) {
            tries[p].Left = !copy.Good[start + p];
            tries[p].FailedBefore = copy.States[start + p] == RescueSector::BadSector;
        }
        const int64_t cylinder = start / perTrack / heads;
        last = cylinder == lastCylinder ? OnTheOtherTrack(last) : LastTry{};
        lastCylinder = cylinder;
        for (int p = NextTrackTry(tries, length, last); p >= 0 && !Stopping(copy, events);
             p = NextTrackTry(tries, length, last)) {
            tries[p].Left = false;
            const bool failed = TrySector(copy, events, start + p, lastPass);
            last = AfterTry(last, p, failed);
        }
    }
}

void SectorPasses(RescueCopy& copy, RescueEvents& events) {
    for (int retry = 1; retry <= copy.Retries && !Stopping(copy, events); ++retry) {
        const bool* missing = std::find(copy.Good, copy.Good + copy.Count, false);
        if (missing == copy.Good + copy.Count) {
            break;
        }
        const int64_t first = missing - copy.Good;
        const auto start = Clock::now();
        // Only sectors that failed before: the pass shows what each later one costs a sector.
        const bool retriesOnly = copy.Untried == 0;
        const int64_t retries = copy.Failed;
        MoveHeadAway(copy, first);
        ++copy.Passes;
        copy.Position = {first, RescuePhase::Retrying, retry + 1};
        copy.Figures.Pass = retry + 1;
        copy.Figures.BySector = true;
        copy.Figures.Work.PassesAfter = copy.Retries - retry;
        copy.Figures.Work.RetriesLeft = retries;
        SectorPass(copy, events, first, retry == copy.Retries);
        if (retriesOnly && !Stopping(copy, events)) {
            RescueTimed& passes = copy.Figures.Measured.RetryPasses;
            passes.Seconds += SecondsSince(start);
            passes.Count += retries;
        }
    }
}

// On the floppy driver's drive, a failed read fails after its first controller attempt, without
// the recalibrations the driver makes after each: the rescue makes its retries itself. Said once
// when the driver does not let it.
void TakeOverTheRetries(RescueCopy& copy, RescueEvents& events) {
    if (!copy.Source.Floppy) {
        return;
    }
    DriveErrorPolicy policy;
    if (DriveReadErrorPolicy(copy.Source, policy) == 0) {
        // Given back when the program ends, whichever way it ends.
        const DriveErrorPolicy single = SingleAttemptPolicy(policy);
        if (DriveReplaceErrorPolicy(copy.Source, single, PolicyToGiveBack(policy)) == 0) {
            return;
        }
    }
    events.DriverKeepsItsRetries(copy.Source.Error);
}

// The image is whole: a NAME.part finished in place goes to the name it was kept for.
bool PutFinishedPartInPlace(RescueCopy& copy, RescueEvents& events, bool interrupted) {
    if (copy.PartName[0] == '\0' || MissingSectors(copy) != 0 || interrupted) {
        return true;
    }
    if (InPlaceMoveTo(copy.ImageFile.Output, copy.ImageName, copy.ReplacesImage) != 0) {
        events.ImageWriteFailed(copy.ImageFile.Output.File.Error);
        return false;
    }
    copy.ImageUsed = copy.ImageName;
    return true;
}

RescueEnd Rescued(RescueCopy& copy, RescueEvents& events) {
    copy.LastSave = Clock::now();
    for (int32_t k = 0; k < copy.Count; ++k) {
        copy.States[k] = copy.Good[k] ? RescueSector::Finished : RescueSector::NonTried;
    }
    copy.Figures.Sectors = copy.Count;
    copy.Figures.LastPass = 1 + copy.Retries;
    copy.Figures.Work.SectorsPerTrack = copy.Geometry.SectorsPerTrack;
    if (copy.BootRead && !copy.Good[0]) {
        Keep(copy, events, 0, copy.Boot);
    }
    TrackPass(copy, events);
    SectorPasses(copy, events);
    const bool interrupted = events.Interrupted();
    if (!interrupted && !copy.Broken) {
        copy.Position.Phase = RescuePhase::Finished;
    }
    const bool saved =
        !copy.Broken && Save(copy, events) && PutFinishedPartInPlace(copy, events, interrupted);
    UpdateFigures(copy);
    copy.Figures.Work = RescueWork{};
    copy.Figures.Work.SectorsPerTrack = copy.Geometry.SectorsPerTrack;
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
    // Claimed before the first read: a disk another program is writing would be rescued half old,
    // half new.
    if (!DriveClaim(copy.Source)) {
        DriveDetach(copy.Source);
        return RescueEnd::DriveBusy;
    }
    if (DriveFlushBuffer(copy.Source) != 0) {
        copy.Error = copy.Source.Error;
        DriveDetach(copy.Source);
        return RescueEnd::DriveFailed;
    }
    RescueEnd end = OpenImageToFill(copy);
    if (end == RescueEnd::Done) {
        const bool headerless = copy.Count == 0;
        TakeOverTheRetries(copy, events);
        end = ChooseGeometry(copy);
        if (end == RescueEnd::Done) {
            const int64_t driveSectors = copy.Source.Size / SectorSize;
            if (driveSectors > 0 && driveSectors < copy.Count) {
                events.DriveSmallerThanDisk(driveSectors, copy.Count);
            }
            end = SameDiskAsTheImage(copy, events);
        }
        if (end == RescueEnd::Done) {
            end = CompleteImage(copy, headerless) ? Rescued(copy, events) : ImageFailed(copy);
        }
    }
    // What the rescue wrote is durable by now (Save syncs it on every way out of the passes): the
    // image is only closed, and a refused one this run made, with nothing in it yet, goes again.
    AbandonImage(copy.ImageFile, false);
    DriveDetach(copy.Source);
    return end;
}
