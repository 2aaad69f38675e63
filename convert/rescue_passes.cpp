// The rescue's passes: the tracks first, then each missing sector on its own (rescue_passes.h).
#include "convert/rescue_passes.h"

#include "convert/rescue_image.h"
#include "convert/rescue_order.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Between requests: the image synced and the map saved every few seconds, the line redrawn.
void Checkpoint(RescueCopy& copy, RescueEvents& events) {
    UpdateFigures(copy);
    events.Progress(copy.Figures);
    SaveRescueEveryFewSeconds(copy, events);
}

// Before a request: the line shows the sector it is for.
void ShowRequest(RescueCopy& copy, RescueEvents& events, int64_t sector) {
    copy.Position.Sector = copy.Figures.Sector = sector;
    UpdateFigures(copy);
    events.Progress(copy.Figures);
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
            (void)ReadSectors(copy.Source, static_cast<uint32_t>(far), 1, copy.SectorBuffer);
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
        ReadSectors(copy.Source, static_cast<uint32_t>(sector), 1, copy.SectorBuffer) != 0;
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
        KeepSector(copy, events, sector, copy.SectorBuffer.Sectors[0]);
    } else {
        SetSectorState(copy, sector, RescueSector::BadSector);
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

} // namespace

void UpdateFigures(RescueCopy& copy) {
    RescueFigures& figures = copy.Figures;
    figures.Good = copy.Count - MissingSectors(copy);
    figures.Bad = copy.Untried + copy.Failed;
    figures.Settled = figures.Good + copy.GivenUp;
    figures.Work.FirstReadsLeft = copy.Untried;
    figures.Work.Failed = copy.Failed;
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
    // Every track of the pass is asked of the drive, a track the checks before it read too: the
    // time of each request goes into what the time left is worked out from.
    ForgetKeptTrack(copy.Track);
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
        const bool whole = ReadKeptTrack(copy.Source, copy.Track, first, count);
        RescueTimed& tracks = copy.Figures.Measured.Tracks;
        tracks.Seconds += SecondsSince(start);
        ++tracks.Count;
        --work.TracksLeft;
        copy.Figures.Measured.FailedTracks += !whole;
        for (int64_t sector = first; sector < first + length && !copy.Broken; ++sector) {
            if (copy.Good[sector]) {
                continue;
            }
            if (whole) {
                KeepSector(copy, events, sector, KeptSectorBytes(copy.Track, sector));
            } else {
                SetSectorState(copy, sector, RescueSector::NonTrimmed);
            }
        }
        Checkpoint(copy, events);
    }
    work.FirstPass = false;
    if (any) {
        ++copy.Passes;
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
