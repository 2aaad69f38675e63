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

void NoteInterrupt(int signal) {
    InterruptSignal = signal;
}

// Acted on between drive requests: the rescue ends its pass there, saves and reports.
void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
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
    std::vector<bool> FailedOnce; // failed a read of its own in this run
    RescueProgress Progress;
    RescueFigures Figures;
    RescueMapPosition Position;
    Clock::time_point LastSave;
    bool Unsynced = false;
    bool Broken = false; // a write or sync of the image failed: the rescue stops
    int Passes = 0;
    int64_t Recovered = 0;              // records filled in this run
    int64_t RecoveredAfterFailures = 0; // of them, sectors that had failed a read of their own
};

int64_t CountMissing(const Rescue& rescue) {
    return std::count(rescue.Image.Good.begin(), rescue.Image.Good.end(), false);
}

int64_t CountNotTrimmed(const Rescue& rescue) {
    return std::count(rescue.States.begin(), rescue.States.end(), RescueSector::NonTrimmed);
}

void UpdateFigures(Rescue& rescue) {
    RescueFigures& figures = rescue.Figures;
    figures.Good = static_cast<int64_t>(rescue.Image.Good.size()) - CountMissing(rescue);
    figures.Bad = 0;
    for (size_t k = 0; k < rescue.States.size(); ++k) {
        if (!rescue.Image.Good[k] && rescue.FailedOnce[k]) {
            ++figures.Bad;
        }
    }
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

void Keep(Rescue& rescue, int64_t sector, const uint8_t* data) {
    const size_t k = static_cast<size_t>(sector);
    uint8_t bytes[512];
    memcpy(bytes, data, sizeof bytes);
    if (!WriteRescuedSector(rescue.Image, sector, bytes)) {
        rescue.Broken = true;
        return;
    }
    rescue.Unsynced = true;
    rescue.States[k] = RescueSector::Finished;
    ++rescue.Recovered;
    if (rescue.FailedOnce[k]) {
        ++rescue.RecoveredAfterFailures;
    }
}

// A drive request, timed for the estimate of the time left.
template <class Request> SectorRead Timed(int64_t& requests, double& seconds, Request request) {
    const auto start = Clock::now();
    const SectorRead read = request();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++requests;
    return read;
}

bool Stopping(const Rescue& rescue) {
    return Interrupted() || rescue.Broken;
}

void TrackPass(Rescue& rescue) {
    const int64_t count = rescue.Image.Count;
    const int64_t perTrack = rescue.Geometry.SectorsPerTrack;
    static uint8_t track[DriveRequestSectors * 512];
    bool made = false;
    rescue.Position = {0, RescuePhase::Copying, 1};
    rescue.Figures.Pass = 1;
    rescue.Figures.BySector = false;
    for (int64_t first = 0; first < count && !Stopping(rescue); first += perTrack) {
        const int64_t length = std::min(perTrack, count - first);
        const auto begin = rescue.Image.Good.begin() + first;
        const int64_t tracksLeft = (count - first - length + perTrack - 1) / perTrack;
        rescue.Figures.TracksLeft = tracksLeft;
        rescue.Figures.SectorReadsLeft = CountNotTrimmed(rescue) * rescue.Options.Retries;
        if (std::all_of(begin, begin + length, [](bool good) { return good; })) {
            continue;
        }
        made = true;
        rescue.Position.Sector = rescue.Figures.Sector = first;
        ShowRescueProgress(rescue.Progress, rescue.Figures, false);
        int error = 0;
        const SectorRead read =
            Timed(rescue.Figures.TrackRequests, rescue.Figures.TrackSeconds, [&] {
                return ReadDriveSectors(rescue.Drive, first, static_cast<uint32_t>(length), track,
                                        error);
            });
        for (int64_t sector = first; sector < first + length && !rescue.Broken; ++sector) {
            if (rescue.Image.Good[static_cast<size_t>(sector)]) {
                continue;
            }
            if (read == SectorRead::Read) {
                Keep(rescue, sector, track + (sector - first) * 512);
            } else {
                // A failed track request is no attempt of any of its sectors.
                rescue.States[static_cast<size_t>(sector)] = RescueSector::NonTrimmed;
            }
        }
        Checkpoint(rescue);
    }
    if (made) {
        ++rescue.Passes;
    }
}

// A read far from where the next pass starts, and on a floppy a controller reset: the head comes
// back to the bad sectors from elsewhere, recalibrated, as a person would re-seat a disk.
void MoveHeadAway(Rescue& rescue, int64_t nextSector) {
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
        Timed(rescue.Figures.SectorRequests, rescue.Figures.SectorSeconds,
              [&] { return ReadDriveSector(rescue.Drive, far, bytes, error); });
    }
    ResetDrive(rescue.Drive);
}

void SectorPasses(Rescue& rescue) {
    uint8_t bytes[512];
    for (int retry = 1; retry <= rescue.Options.Retries && !Stopping(rescue); ++retry) {
        const auto missing = std::find(rescue.Image.Good.begin(), rescue.Image.Good.end(), false);
        if (missing == rescue.Image.Good.end()) {
            break;
        }
        const int64_t first = missing - rescue.Image.Good.begin();
        MoveHeadAway(rescue, first);
        ++rescue.Passes;
        rescue.Position = {first, RescuePhase::Retrying, retry + 1};
        rescue.Figures.Pass = retry + 1;
        rescue.Figures.BySector = true;
        for (int64_t sector = first; sector < rescue.Image.Count && !Stopping(rescue); ++sector) {
            if (rescue.Image.Good[static_cast<size_t>(sector)]) {
                continue;
            }
            rescue.Position.Sector = rescue.Figures.Sector = sector;
            rescue.Figures.TracksLeft = 0;
            rescue.Figures.SectorReadsLeft = std::max<int64_t>(
                CountMissing(rescue) * (rescue.Options.Retries - retry + 1) - 1, 0);
            ShowRescueProgress(rescue.Progress, rescue.Figures, false);
            int error = 0;
            const double before = rescue.Figures.SectorSeconds;
            const SectorRead read =
                Timed(rescue.Figures.SectorRequests, rescue.Figures.SectorSeconds,
                      [&] { return ReadDriveSector(rescue.Drive, sector, bytes, error); });
            if (read != SectorRead::Read) {
                ++rescue.Figures.FailedRequests;
                rescue.Figures.FailedSeconds += rescue.Figures.SectorSeconds - before;
            }
            if (read == SectorRead::Read) {
                Keep(rescue, sector, bytes);
            } else {
                rescue.States[static_cast<size_t>(sector)] = RescueSector::BadSector;
                rescue.FailedOnce[static_cast<size_t>(sector)] = true;
            }
            Checkpoint(rescue);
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
    if (!ChooseRescueGeometry(drive, image, options.Sectors, rescue.Geometry) ||
        !CompleteRescueImage(image, rescue.Geometry.Count)) {
        CloseRescueImage(image, true);
        CloseDriveSource(drive);
        return 1;
    }
    const size_t count = static_cast<size_t>(image.Count);
    rescue.States.assign(count, RescueSector::NonTried);
    rescue.FailedOnce.assign(count, false);
    for (size_t k = 0; k < count; ++k) {
        if (image.Good[k]) {
            rescue.States[k] = RescueSector::Finished;
        }
    }
    BeginRescueProgress(rescue.Progress);
    rescue.LastSave = Clock::now();
    rescue.Figures.Sectors = image.Count;
    rescue.Figures.LastPass = 1 + options.Retries;
    if (rescue.Geometry.BootRead && !image.Good[0]) {
        Keep(rescue, 0, rescue.Geometry.Boot);
    }

    TrackPass(rescue);
    SectorPasses(rescue);
    rescue.Position.Phase = Stopping(rescue) ? rescue.Position.Phase : RescuePhase::Finished;
    const bool saved = !rescue.Broken && Save(rescue);
    UpdateFigures(rescue);
    rescue.Figures.TracksLeft = 0;
    rescue.Figures.SectorReadsLeft = 0;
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
