#include "qivtool/rescue_progress.h"

#include "platform/process.h"

#include <cinttypes>
#include <cmath>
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
    // Cut, not rounded: 100.0 only once every sector is settled.
    const double percent =
        figures.Sectors > 0
            ? std::floor(1000.0 * static_cast<double>(figures.Settled) / figures.Sectors) / 10
            : 0;
    const double seconds = RescueSecondsLeft(figures.Measured, figures.Work);
    const std::string left = seconds < 0 ? "?" : Duration(seconds);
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
