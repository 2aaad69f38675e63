// rescue: images a failing disk without giving up. A first pass a track a request takes what
// reads; later passes read each sector still missing on its own, moving the head away and back
// between passes; what never reads is kept as a placeholder record that fails its checksum. The
// image is the state: run again, on the same or another drive, it reads only what is missing.
#include "qivtool/complain.h"
#include "qivtool/fault_lines.h"
#include "qivtool/image_scan.h"
#include "qivtool/json_report.h"
#include "qivtool/rescue_geometry.h"
#include "qivtool/rescue_image.h"
#include "qivtool/rescue_map.h"
#include "qivtool/rescue_order.h"
#include "qivtool/rescue_progress.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include "platform/drives.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// What was read reaches the medium at least this often; the mapfile is saved as often.
constexpr auto SaveInterval = std::chrono::seconds(2);

volatile sig_atomic_t InterruptSignal = 0;

// The driver gets its own error policy back at once: a second signal, or a kill that follows,
// may end the process before the rescue has reached its end.
void NoteInterrupt(int signal) {
    InterruptSignal = signal;
    RestoreDriveRetries();
}

// Acted on between drive requests: the rescue ends its pass there, saves and reports.
void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaction(signal, &action, nullptr);
    }
}

bool Interrupted() {
    return InterruptSignal != 0;
}

struct Rescue {
    Rescue(const RescueOptions& options, DriveSource& drive, RescueImage& image)
        : Options(options), Drive(drive), Image(image) {}
    const RescueOptions& Options;
    DriveSource& Drive;
    RescueImage& Image;
    RescueGeometry Geometry;
    std::vector<RescueSector> States;
    // Missing sectors in a failed track request not yet read on their own (NonTrimmed), and
    // those that failed a read of their own (BadSector), in this run.
    int64_t Untried = 0;
    int64_t Failed = 0;
    int64_t GivenUp = 0; // failed in the last pass this run may make
    RescueProgress Progress;
    RescueFigures Figures;
    RescueMapPosition Position;
    Clock::time_point LastSave;
    // The floppy driver recalibrates the head at the first read after a move: that read's time
    // is the move's.
    bool MoveInNextRead = false;
    bool Unsynced = false;
    bool Broken = false; // a write or sync of the image failed: the rescue stops
    int Passes = 0;
    int64_t Recovered = 0;              // records filled in this run
    int64_t RecoveredAfterFailures = 0; // of them, sectors that had failed a read of their own
};

int64_t CountMissing(const Rescue& rescue) {
    return std::count(rescue.Image.Good.begin(), rescue.Image.Good.end(), false);
}

// Every change of a sector's state goes through here, so that the counts stay true.
void SetState(Rescue& rescue, size_t k, RescueSector state) {
    const RescueSector old = rescue.States[k];
    rescue.Untried += (state == RescueSector::NonTrimmed) - (old == RescueSector::NonTrimmed);
    rescue.Failed += (state == RescueSector::BadSector) - (old == RescueSector::BadSector);
    rescue.States[k] = state;
}

void UpdateFigures(Rescue& rescue) {
    RescueFigures& figures = rescue.Figures;
    figures.Good = static_cast<int64_t>(rescue.Image.Good.size()) - CountMissing(rescue);
    figures.Bad = rescue.Untried + rescue.Failed;
    figures.Settled = figures.Good + rescue.GivenUp;
    figures.Work.FirstReadsLeft = rescue.Untried;
    figures.Work.Failed = rescue.Failed;
}

bool Save(Rescue& rescue) {
    if (rescue.Unsynced) {
        if (!SyncRescueImage(rescue.Image)) {
            rescue.Broken = true;
            return false;
        }
        rescue.Unsynced = false;
    }
    rescue.LastSave = Clock::now();
    if (!rescue.Options.Mapfile.empty() &&
        !SaveMapfile(rescue.Options.Mapfile,
                     MapfileText(rescue.States, rescue.Position, rescue.Options.CommandLine))) {
        rescue.Broken = true;
        return false;
    }
    return true;
}

// Between requests: the image synced and the map saved every few seconds, the line redrawn.
void Checkpoint(Rescue& rescue) {
    UpdateFigures(rescue);
    ShowRescueProgress(rescue.Progress, rescue.Figures, false);
    if (Clock::now() - rescue.LastSave >= SaveInterval) {
        Save(rescue);
    }
}

// Before a request: the line shows the sector it is for.
void ShowRequest(Rescue& rescue, int64_t sector) {
    rescue.Position.Sector = rescue.Figures.Sector = sector;
    UpdateFigures(rescue);
    ShowRescueProgress(rescue.Progress, rescue.Figures, false);
}

void Keep(Rescue& rescue, int64_t sector, const uint8_t* data) {
    const size_t k = static_cast<size_t>(sector);
    uint8_t bytes[512];
    memcpy(bytes, data, sizeof bytes);
    if (!WriteRescuedSector(rescue.Image, sector, bytes)) {
        rescue.Broken = true;
        return;
    }
    rescue.Unsynced = true;
    if (rescue.States[k] == RescueSector::BadSector) {
        ++rescue.RecoveredAfterFailures;
    }
    SetState(rescue, k, RescueSector::Finished);
    ++rescue.Recovered;
}

// A drive request, timed for the estimate of the time left.
template <class Request> SectorRead Timed(RescueTimed& timed, Request request) {
    const auto start = Clock::now();
    const SectorRead read = request();
    timed.Seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++timed.Count;
    return read;
}

bool Stopping(const Rescue& rescue) {
    return Interrupted() || rescue.Broken;
}

bool TrackIsWhole(const Rescue& rescue, int64_t first, int64_t length) {
    const auto begin = rescue.Image.Good.begin() + first;
    return std::all_of(begin, begin + length, [](bool good) { return good; });
}

void TrackPass(Rescue& rescue) {
    const int64_t count = rescue.Image.Count;
    const int64_t perTrack = rescue.Geometry.SectorsPerTrack;
    static uint8_t track[DriveRequestSectors * 512];
    RescueWork& work = rescue.Figures.Work;
    work.FirstPass = true;
    work.PassesAfter = rescue.Options.Retries - 1;
    work.TracksLeft = 0;
    for (int64_t first = 0; first < count; first += perTrack) {
        work.TracksLeft += !TrackIsWhole(rescue, first, std::min(perTrack, count - first));
    }
    rescue.Position = {0, RescuePhase::Copying, 1};
    rescue.Figures.Pass = 1;
    rescue.Figures.BySector = false;
    const bool any = work.TracksLeft > 0;
    for (int64_t first = 0; first < count && !Stopping(rescue); first += perTrack) {
        const int64_t length = std::min(perTrack, count - first);
        if (TrackIsWhole(rescue, first, length)) {
            continue;
        }
        ShowRequest(rescue, first);
        int error = 0;
        const SectorRead read = Timed(rescue.Figures.Measured.Tracks, [&] {
            return ReadDriveSectors(rescue.Drive, first, static_cast<uint32_t>(length), track,
                                    error);
        });
        --work.TracksLeft;
        rescue.Figures.Measured.FailedTracks += read != SectorRead::Read;
        for (int64_t sector = first; sector < first + length && !rescue.Broken; ++sector) {
            if (rescue.Image.Good[static_cast<size_t>(sector)]) {
                continue;
            }
            if (read == SectorRead::Read) {
                Keep(rescue, sector, track + (sector - first) * 512);
            } else {
                // A failed track request is no attempt of any of its sectors.
                SetState(rescue, static_cast<size_t>(sector), RescueSector::NonTrimmed);
            }
        }
        Checkpoint(rescue);
    }
    work.FirstPass = false;
    if (any) {
        ++rescue.Passes;
    }
}

// The head taken away from the sectors still missing and back, as a person would re-seat a disk:
// on a floppy a controller reset, after which the driver recalibrates the head at cylinder 0
// before the next read; elsewhere a read far from where the next pass starts.
void MoveHeadAway(Rescue& rescue, int64_t nextSector) {
    const auto start = Clock::now();
    if (DriveIsFloppy(rescue.Drive.Channel)) {
        ResetDrive(rescue.Drive);
        rescue.MoveInNextRead = true;
    } else {
        const int64_t count = rescue.Image.Count;
        int64_t far = -1;
        if (nextSector < count / 2) {
            for (int64_t k = count - 1; k > nextSector && far < 0; --k) {
                far = rescue.Image.Good[static_cast<size_t>(k)] ? k : -1;
            }
        } else {
            for (int64_t k = 0; k < nextSector && far < 0; ++k) {
                far = rescue.Image.Good[static_cast<size_t>(k)] ? k : -1;
            }
        }
        uint8_t bytes[512];
        int error = 0;
        if (far >= 0) {
            ReadDriveSector(rescue.Drive, far, bytes, error);
        }
    }
    RescueTimed& moves = rescue.Figures.Measured.Moves;
    moves.Seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++moves.Count;
}

// One read of a sector of its own, in a sector pass.
void TrySector(Rescue& rescue, int64_t sector, bool lastPass, bool& failed) {
    const size_t k = static_cast<size_t>(sector);
    const bool retry = rescue.States[k] == RescueSector::BadSector;
    RescueMeasured& measured = rescue.Figures.Measured;
    ShowRequest(rescue, sector);
    uint8_t bytes[512];
    int error = 0;
    const auto start = Clock::now();
    const SectorRead read = ReadDriveSector(rescue.Drive, sector, bytes, error);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    failed = read != SectorRead::Read;
    if (rescue.MoveInNextRead) {
        measured.Moves.Seconds += seconds;
        ++measured.MovesWithARead;
        rescue.MoveInNextRead = false;
    } else {
        RescueTimed& timed =
            retry ? measured.Retries : (failed ? measured.FailedReads : measured.GoodReads);
        timed.Seconds += seconds;
        ++timed.Count;
    }
    if (retry) {
        --rescue.Figures.Work.RetriesLeft;
    }
    if (!failed) {
        Keep(rescue, sector, bytes);
    } else {
        SetState(rescue, k, RescueSector::BadSector);
        rescue.GivenUp += lastPass;
    }
    Checkpoint(rescue);
}

// One sector pass over the tracks from `first` on, each track's sectors in the order that waits
// the fewest revolutions (rescue_order.h).
void SectorPass(Rescue& rescue, int64_t first, bool lastPass) {
    const int64_t count = rescue.Image.Count;
    const int64_t perTrack = rescue.Geometry.SectorsPerTrack;
    const int64_t heads = std::max<int64_t>(rescue.Geometry.Heads, 1);
    TrackTry tries[DriveRequestSectors];
    LastTry last;
    int64_t lastCylinder = -1;
    for (int64_t start = first / perTrack * perTrack; start < count && !Stopping(rescue);
         start += perTrack) {
        const int length = static_cast<int>(std::min(perTrack, count - start));
        if (TrackIsWhole(rescue, start, length)) {
            continue;
        }
        for (int p = 0; p < length; ++p) {
            const size_t k = static_cast<size_t>(start + p);
            tries[p].Left = !rescue.Image.Good[k];
            tries[p].FailedBefore = rescue.States[k] == RescueSector::BadSector;
        }
        const int64_t cylinder = start / perTrack / heads;
        last = cylinder == lastCylinder ? OnTheOtherTrack(last) : LastTry{};
        lastCylinder = cylinder;
        for (int p = NextTrackTry(tries, length, last); p >= 0 && !Stopping(rescue);
             p = NextTrackTry(tries, length, last)) {
            tries[p].Left = false;
            bool failed = false;
            TrySector(rescue, start + p, lastPass, failed);
            last = AfterTry(last, p, failed);
        }
    }
}

void SectorPasses(Rescue& rescue) {
    for (int retry = 1; retry <= rescue.Options.Retries && !Stopping(rescue); ++retry) {
        const auto missing = std::find(rescue.Image.Good.begin(), rescue.Image.Good.end(), false);
        if (missing == rescue.Image.Good.end()) {
            break;
        }
        const int64_t first = missing - rescue.Image.Good.begin();
        const auto start = Clock::now();
        // Only sectors that failed before: the pass shows what each later one costs a sector.
        const bool retriesOnly = rescue.Untried == 0;
        const int64_t retries = rescue.Failed;
        MoveHeadAway(rescue, first);
        ++rescue.Passes;
        rescue.Position = {first, RescuePhase::Retrying, retry + 1};
        rescue.Figures.Pass = retry + 1;
        rescue.Figures.BySector = true;
        rescue.Figures.Work.PassesAfter = rescue.Options.Retries - retry;
        rescue.Figures.Work.RetriesLeft = retries;
        SectorPass(rescue, first, retry == rescue.Options.Retries);
        if (retriesOnly && !Stopping(rescue)) {
            RescueTimed& passes = rescue.Figures.Measured.RetryPasses;
            passes.Seconds += std::chrono::duration<double>(Clock::now() - start).count();
            passes.Count += retries;
        }
    }
}

std::vector<std::pair<int64_t, int64_t>> MissingRuns(const RescueImage& image) {
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (int64_t k = 0; k < image.Count; ++k) {
        if (image.Good[static_cast<size_t>(k)]) {
            continue;
        }
        if (!runs.empty() && runs.back().second == k - 1) {
            runs.back().second = k;
        } else {
            runs.push_back({k, k});
        }
    }
    return runs;
}

void ShowText(const Rescue& rescue, const ImageScan* scan, double seconds) {
    const int64_t missing = CountMissing(rescue);
    for (const auto& [first, last] : MissingRuns(rescue.Image)) {
        if (first == last) {
            printf("sector %" PRId64 " (record %" PRId64 "): not read\n", first, first + 1);
        } else {
            printf("sectors %" PRId64 " to %" PRId64 " (records %" PRId64 " to %" PRId64
                   "): not read\n",
                   first, last, first + 1, last + 1);
        }
    }
    printf("%s: %s: %" PRId64 " of %" PRId32 " sectors",
           ShownName(rescue.Image.Name.c_str()).c_str(), missing == 0 ? "whole" : "NOT whole",
           rescue.Image.Count - missing, rescue.Image.Count);
    if (missing > 0) {
        printf(", %" PRId64 " missing", missing);
    }
    printf("; %" PRId64 " read now (%" PRId64 " after failures) from %s in %d pass%s, %.1f s\n",
           rescue.Recovered, rescue.RecoveredAfterFailures, ShownName(rescue.Drive.Name).c_str(),
           rescue.Passes, rescue.Passes == 1 ? "" : "es", seconds);
    if (Interrupted()) {
        printf("interrupted by %s; run it again to go on\n", strsignal(InterruptSignal));
    } else if (missing > 0) {
        printf("run it again, on this drive or another, to try the missing sectors again\n");
    }
    if (scan != nullptr && scan->Scope == DigestScope::Exact) {
        printf("%s\n", DescribeDigests(*scan).c_str());
    }
}

void ShowJson(const Rescue& rescue, const ImageScan* scan, double seconds) {
    nlohmann::json missing = nlohmann::json::array();
    for (int64_t k = 0; k < rescue.Image.Count; ++k) {
        if (!rescue.Image.Good[static_cast<size_t>(k)]) {
            missing.push_back(k);
        }
    }
    const int64_t missingCount = static_cast<int64_t>(missing.size());
    WriteJson({{"drive", rescue.Drive.Name},
               {"image", rescue.Image.Name},
               {"sectors", rescue.Image.Count},
               {"sectors_per_track", rescue.Geometry.SectorsPerTrack},
               {"count_from", rescue.Geometry.CountSource},
               {"retries", rescue.Options.Retries},
               {"passes", rescue.Passes},
               {"whole", missingCount == 0},
               {"interrupted", Interrupted() ? nlohmann::json(strsignal(InterruptSignal))
                                             : nlohmann::json(nullptr)},
               {"counts",
                {{"good", rescue.Image.Count - missingCount},
                 {"missing", missingCount},
                 {"recovered", rescue.Recovered},
                 {"recovered_after_failures", rescue.RecoveredAfterFailures}}},
               {"missing_sectors", missing},
               {"seconds", seconds},
               {"digests", scan != nullptr && scan->Scope == DigestScope::Exact
                               ? JsonOfDigests(*scan)
                               : nlohmann::json(nullptr)}});
}

// The image as it now stands, read back as verify reads it: the digests come from the file.
bool ScanResult(const char* name, ImageSource& source, ImageScan& scan) {
    if (!OpenImageSource(name, source)) {
        return false;
    }
    const bool scanned = ScanImage(source, scan);
    CloseImageSource(source);
    return scanned;
}

} // namespace

int RunRescue(const RescueOptions& options) {
    CatchInterrupts();
    DriveSource drive;
    if (!OpenDriveSource(options.Drive, drive) || !FlushDriveBuffer(drive)) {
        CloseDriveSource(drive);
        return 1;
    }
    if (SameMedium(options.Image, options.Drive)) {
        Complain(options.Image, "is the drive itself; the image must be another file");
        CloseDriveSource(drive);
        return 1;
    }
    RescueImage image;
    if (OpenRescueImage(options.Image, image) != ImageOpening::Opened) {
        CloseDriveSource(drive);
        return 1;
    }
    Rescue rescue(options, drive, image);
    TakeOverDriveRetries(drive);
    if (!ChooseRescueGeometry(drive, image, options.Sectors, rescue.Geometry) ||
        !CompleteRescueImage(image, rescue.Geometry.Count)) {
        RestoreDriveRetries();
        CloseRescueImage(image, true);
        CloseDriveSource(drive);
        return 1;
    }
    const size_t count = static_cast<size_t>(image.Count);
    rescue.States.assign(count, RescueSector::NonTried);
    for (size_t k = 0; k < count; ++k) {
        if (image.Good[k]) {
            rescue.States[k] = RescueSector::Finished;
        }
    }
    BeginRescueProgress(rescue.Progress);
    rescue.LastSave = Clock::now();
    rescue.Figures.Sectors = image.Count;
    rescue.Figures.LastPass = 1 + options.Retries;
    rescue.Figures.Work.SectorsPerTrack = rescue.Geometry.SectorsPerTrack;
    if (rescue.Geometry.BootRead && !image.Good[0]) {
        Keep(rescue, 0, rescue.Geometry.Boot);
    }

    TrackPass(rescue);
    SectorPasses(rescue);
    RestoreDriveRetries();
    rescue.Position.Phase = Stopping(rescue) ? rescue.Position.Phase : RescuePhase::Finished;
    const bool saved = !rescue.Broken && Save(rescue);
    UpdateFigures(rescue);
    rescue.Figures.Work = RescueWork{};
    rescue.Figures.Work.SectorsPerTrack = rescue.Geometry.SectorsPerTrack;
    EndRescueProgress(rescue.Progress, rescue.Figures);
    const double seconds = RescueSeconds(rescue.Progress);
    CloseRescueImage(image, false);
    CloseDriveSource(drive);
    if (!saved) {
        return 1;
    }

    ImageSource source;
    ImageScan scan;
    const bool scanned = ScanResult(options.Image, source, scan);
    if (options.Json) {
        ShowJson(rescue, scanned ? &scan : nullptr, seconds);
    } else {
        ShowText(rescue, scanned ? &scan : nullptr, seconds);
    }
    if (Interrupted()) {
        return 128 + InterruptSignal;
    }
    return scanned && CountMissing(rescue) == 0 && ImageIsWhole(source, scan.Tally) ? 0 : 1;
}
