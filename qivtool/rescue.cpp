// rescue: a failing disk imaged through the rescue of the copy layer; here its progress line, its
// mapfile, its refusals and its report.
#include "convert/rescue.h"
#include "platform/medium.h"
#include "platform/signals.h"
#include "platform/staged_output.h"
#include "qivtool/complain.h"
#include "qivtool/fault_lines.h"
#include "qivtool/image_reading.h"
#include "qivtool/json_report.h"
#include "qivtool/pending_output.h"
#include "qivtool/rescue_ending.h"
#include "qivtool/rescue_map.h"
#include "qivtool/rescue_progress.h"
#include "qivtool/rescue_record.h"
#include "qivtool/sector_runs.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the mapfile must never be: the drive, the image by its name, and the NAME.part the rescue
// may be finishing in the image's place.
struct RescueInputs {
    // The third name points into this object's own Part, so a copy of the struct would still point
    // into the old one's buffer. Build it where it is to be used, as RescueScreen and
    // MapfileNameAllowed do.
    const char* Names[3] = {};
    size_t Count = 0;
    char Part[FileNameCapacity] = {};
    explicit RescueInputs(const RescueOptions& options) {
        Names[Count++] = options.Drive;
        Names[Count++] = options.Image;
        // Count stays at 2 when no work name can be made; readers go by Count and not by the
        // array's size.
        if (StagedWorkName(options.Image, Part, sizeof Part)) {
            Names[Count++] = Part;
        }
    }
};

struct RescueScreen final : RescueEvents {
    const RescueOptions& Options;
    const RescueCopy& Copy;
    HeldOutput& Map;
    RescueProgress Line;
    const time_t Started = time(nullptr);
    RescueScreen(const RescueOptions& options, const RescueCopy& copy, HeldOutput& map)
        : Options(options), Copy(copy), Map(map) {}

    void Progress(const RescueFigures& figures) override {
        ShowRescueProgress(Line, figures, false);
    }
    bool SaveMap(const RescuePosition& position, const RescueSector* sectors,
                 int32_t count) override {
        return Options.Mapfile.empty() ||
               SaveMapfile(Map, Options.Mapfile.c_str(),
                           MapfileText(sectors, count, position, Options.CommandLine, Started,
                                       time(nullptr)));
    }
    void DriveSmallerThanDisk(int64_t driveSectors, int32_t count) override {
        ComplainDriveSmallerThanDisk(Options.Drive, driveSectors, count);
    }
    void ImageWriteFailed(int error) override {
        ComplainErrno(Copy.ImageUsed != nullptr ? Copy.ImageUsed : Options.Image,
                      error != 0 ? error : EIO);
    }
    void DriverKeepsItsRetries(int error) override {
        ComplainDriverKeepsItsRetries(Options.Drive, error);
    }
    bool Interrupted() override { return PendingSignal() != 0; }
};

const char* CountSourceText(const RescueCopy& copy) {
    switch (copy.CountFrom) {
    case CountSource::ImageHeader:
        return "the image's header";
    case CountSource::CommandLine:
        return "--sectors";
    case CountSource::BootSector:
        return "the boot sector";
    case CountSource::Format:
        return "--geometry";
    case CountSource::DriveSize:
        return nullptr;
    }
    return nullptr;
}

std::string CountFromText(const RescueCopy& copy) {
    const char* text = CountSourceText(copy);
    if (text != nullptr) {
        return text;
    }
    // Reached only when the count came from the drive's size; FormatBySize must be set by then, as
    // it is read without a test.
    return std::string("the drive's size (") + copy.FormatBySize->Name + ")";
}

void ShowText(const RescueCopy& copy, const ImageScan* scan, double seconds, int signal) {
    const int64_t missing = MissingSectors(copy);
    PrintSectorRuns(
        copy.Count, [&](int64_t k) { return !copy.Good[k]; }, "not read");
    printf("%s: %s: %" PRId64 " of %" PRId32 " sectors", ShownName(copy.ImageUsed).c_str(),
           missing == 0 ? "whole" : "NOT whole", copy.Count - missing, copy.Count);
    if (missing > 0) {
        printf(", %" PRId64 " missing", missing);
    }
    printf("; %" PRId64 " read now (%" PRId64 " after failures) from %s in %d pass%s, %.1f s\n",
           copy.Recovered, copy.RecoveredAfterFailures, ShownName(copy.DrivePath).c_str(),
           copy.Passes, copy.Passes == 1 ? "" : "es", seconds);
    if (signal != 0) {
        printf("interrupted by %s; run it again to go on\n", strsignal(signal));
    } else if (missing > 0) {
        printf("run it again, on this drive or another, to try the missing sectors again\n");
    }
    if (scan != nullptr && scan->Scope == DigestScope::Exact) {
        printf("%s\n", DescribeDigests(*scan).c_str());
    }
}

// The same facts for a program. Missing sectors are listed one by one, counted from 0 and not as
// record numbers, and the counts are drawn from that list, so the two cannot disagree. What does
// not apply, such as the signal of a run that ended by itself, is null and not left out.
void ShowJson(const RescueCopy& copy, const RescueOptions& options, const ImageScan* scan,
              double seconds, int signal) {
    nlohmann::json missing = nlohmann::json::array();
    for (int64_t k = 0; k < copy.Count; ++k) {
        if (!copy.Good[k]) {
            missing.push_back(k);
        }
    }
    const int64_t missingCount = static_cast<int64_t>(missing.size());
    WriteJson(
        {{"drive", copy.DrivePath},
         {"image", copy.ImageUsed},
         {"sectors", copy.Count},
         {"sectors_per_track", copy.Geometry.SectorsPerTrack},
         {"count_from", CountFromText(copy)},
         {"retries", options.Retries},
         {"passes", copy.Passes},
         {"whole", missingCount == 0},
         {"interrupted", signal != 0 ? nlohmann::json(strsignal(signal)) : nlohmann::json(nullptr)},
         {"counts",
          {{"good", copy.Count - missingCount},
           {"missing", missingCount},
           {"recovered", copy.Recovered},
           {"recovered_after_failures", copy.RecoveredAfterFailures}}},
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
    // Closed whether or not the scan succeeded. The caller still reads the header count and the
    // length from source afterwards, which is why it owns the object.
    CloseImageSource(source);
    return scanned;
}

// The mapfile is claimed before anything is read, and held until the rescue ends: never the
// drive, never the image, never over a NAME.part kept from before, never the map of a rescue
// that runs now.
bool ClaimMapfileOf(const RescueOptions& options, HeldOutput& map) {
    if (options.Mapfile.empty()) {
        return true;
    }
    const RescueInputs inputs(options);
    // Not on the disk being rescued, through any path to it: the check comes before the claim,
    // which would make the file.
    if (OnFileSystemOf(options.Mapfile.c_str(), options.Drive)) {
        Complain(options.Mapfile.c_str(),
                 "is on the disk being rescued; the mapfile must be written elsewhere");
        return false;
    }
    return ClaimMapfile(map, options.Mapfile.c_str(), inputs.Names, inputs.Count);
}

// The rescue, its report and its status, with the map held.
int RescueHoldingTheMap(const RescueOptions& options, HeldOutput& map) {
    const auto copy = std::make_unique<RescueCopy>();
    copy->DrivePath = options.Drive;
    copy->ImageName = options.Image;
    copy->Retries = options.Retries;
    copy->Sectors = options.Sectors;
    copy->Format = options.Format;
    RescueScreen screen(options, *copy, map);
    BeginRescueProgress(screen.Line);
    const RescueOutcome outcome = Rescue(*copy, screen);
    if (outcome.End == RescueEnd::Broken) {
        EndRescueProgress(screen.Line, copy->Figures);
    }
    if (ComplainOfRescueEnd(*copy, outcome)) {
        return 1;
    }
    EndRescueProgress(screen.Line, copy->Figures);
    const double seconds = RescueSeconds(screen.Line);
    const int signal = outcome.End == RescueEnd::Interrupted ? PendingSignal() : 0;

    // The record of a rescue that ran to its end; an interrupted one is to be run again.
    const bool recorded = signal != 0 || WriteRescueRecord(options, *copy, screen.Started);
    ImageSource source;
    ImageScan scan;
    const bool scanned = ScanResult(copy->ImageUsed, source, scan);
    if (options.Json) {
        ShowJson(*copy, options, scanned ? &scan : nullptr, seconds, signal);
    } else {
        ShowText(*copy, scanned ? &scan : nullptr, seconds, signal);
    }
    if (signal != 0) {
        return 128 + signal;
    }
    return recorded && scanned && MissingSectors(*copy) == 0 && ImageIsWhole(source, scan.Tally)
               ? 0
               : 1;
}

} // namespace

int RunRescue(const RescueOptions& options) {
    const auto map = std::make_unique<HeldOutput>();
    if (!ClaimMapfileOf(options, *map)) {
        return 1;
    }
    const int status = RescueHoldingTheMap(options, *map);
    HeldEnd(*map);
    return status;
}
