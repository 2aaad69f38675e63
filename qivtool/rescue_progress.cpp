#include "qivtool/rescue_progress.h"

#include "platform/process.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto RedrawInterval = std::chrono::milliseconds(250);

std::string Duration(double seconds) {
    const int64_t whole = static_cast<int64_t>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, whole / 3600,
                 whole / 60 % 60, whole % 60);
    } else {
        snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, whole / 60, whole % 60);
    }
    return text;
}

void Draw(RescueProgress& progress, const RescueFigures& figures) {
    const double elapsed = RescueSeconds(progress);
    const double percent =
        figures.Sectors > 0 ? 100.0 * static_cast<double>(figures.Good) / figures.Sectors : 0;
    // The time left is the time a request of each kind took so far, times the requests that may
    // still follow from what is known now: the rest of the first pass, and every retry of each
    // sector that failed (which may read at any retry, so it is rather a bound than a forecast).
    std::string left = "?";
    const int64_t requests = figures.TrackRequests + figures.SectorRequests;
    if (requests > 0) {
        const double perTrack =
            figures.TrackRequests > 0
                ? figures.TrackSeconds / static_cast<double>(figures.TrackRequests)
                : 0;
        // The sectors still to read are those that failed: their reads are timed apart.
        double perSector = perTrack;
        if (figures.FailedRequests > 0) {
            perSector = figures.FailedSeconds / static_cast<double>(figures.FailedRequests);
        } else if (figures.SectorRequests > 0) {
            perSector = figures.SectorSeconds / static_cast<double>(figures.SectorRequests);
        }
        left = Duration(perTrack * static_cast<double>(figures.TracksLeft) +
                        perSector * static_cast<double>(figures.SectorReadsLeft));
    }
    // Carriage return, the line, then erase what a longer line before left behind.
    fprintf(stderr,
            "\rpass %d of %d (%s)  %5.1f%%  good %" PRId64 "  bad %" PRId64 "  sector %" PRId64
            "  elapsed %s  left %s\x1b[K",
            figures.Pass, figures.LastPass, figures.BySector ? "sectors" : "tracks", percent,
            figures.Good, figures.Bad, figures.Sector, Duration(elapsed).c_str(), left.c_str());
    fflush(stderr);
    progress.Drawn = true;
    progress.LastDrawn = Clock::now();
}

} // namespace

void BeginRescueProgress(RescueProgress& progress) {
    progress.Shown = StandardErrorIsTerminal();
    progress.Start = Clock::now();
    progress.Drawn = false;
}

void ShowRescueProgress(RescueProgress& progress, const RescueFigures& figures, bool force) {
    if (!progress.Shown) {
        return;
    }
    if (!force && progress.Drawn && Clock::now() - progress.LastDrawn < RedrawInterval) {
        return;
    }
    Draw(progress, figures);
}

void EndRescueProgress(RescueProgress& progress, const RescueFigures& figures) {
    if (!progress.Shown) {
        return;
    }
    Draw(progress, figures);
    fputc('\n', stderr);
    fflush(stderr);
}

double RescueSeconds(const RescueProgress& progress) {
    return std::chrono::duration<double>(Clock::now() - progress.Start).count();
}
