// The progress line of a rescue on a terminal (rescue_progress.h).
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

// The line as the terminal's width takes it, never into its last column, so that it never wraps
// and every redraw stays on its row: the fields that matter least go first (the sector, the time
// elapsed, the kind of pass, the good count, the bad count, the time left), and what still does
// not fit is cut.
std::string FittedLine(const RescueFigures& figures, double percent, const std::string& elapsed,
                       const std::string& left) {
    char text[64];
    std::string fields[8];
    snprintf(text, sizeof text, "pass %d of %d", figures.Pass, figures.LastPass);
    fields[0] = text;
    fields[1] = figures.BySector ? " (sectors)" : " (tracks)";
    snprintf(text, sizeof text, "  %5.1f%%", percent);
    fields[2] = text;
    snprintf(text, sizeof text, "  good %" PRId64, figures.Good);
    fields[3] = text;
    snprintf(text, sizeof text, "  bad %" PRId64, figures.Bad);
    fields[4] = text;
    snprintf(text, sizeof text, "  sector %" PRId64, figures.Sector);
    fields[5] = text;
    fields[6] = "  elapsed " + elapsed;
    fields[7] = "  left " + left;
    constexpr int DroppedFirst[] = {5, 6, 1, 3, 4, 7};
    const int columns = StandardErrorColumns();
    const size_t room = static_cast<size_t>(columns > 1 ? columns - 1 : 79);
    const auto joined = [&] {
        std::string line;
        for (const std::string& field : fields) {
            line += field;
        }
        return line;
    };
    std::string line = joined();
    for (const int dropped : DroppedFirst) {
        if (line.size() <= room) {
            break;
        }
        fields[dropped].clear();
        line = joined();
    }
    return line.substr(0, room);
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
    const std::string line = FittedLine(figures, percent, Duration(elapsed), left);
    fprintf(stderr, "\r%s\x1b[K", line.c_str());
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
