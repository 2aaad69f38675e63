#pragma once
// The progress line of a rescue on a terminal: one line on standard error, rewritten in place at
// most a few times a second, ended before the summary. Nothing at all when standard error is not
// a terminal, so a log or a pipe gets only the summary.
#include "qivtool/rescue_estimate.h"

#include <chrono>
#include <cstdint>

struct RescueProgress {
    bool Shown = false; // standard error is a terminal
    std::chrono::steady_clock::time_point Start;
    std::chrono::steady_clock::time_point LastDrawn;
    bool Drawn = false;
};

struct RescueFigures {
    int Pass = 1;
    int LastPass = 1; // the most passes this run may make
    bool BySector = false;
    int64_t Sectors = 0;
    int64_t Good = 0;
    int64_t Bad = 0;     // missing, and failed in this run: in a track request or on their own
    int64_t Settled = 0; // good, or tried as often as this run may: nothing more to do for them
    int64_t Sector = 0;  // the one being read
    RescueMeasured Measured;
    RescueWork Work;
};

void BeginRescueProgress(RescueProgress& progress);
// Draws the line unless it was drawn less than a quarter of a second ago (`force`: draw anyway).
void ShowRescueProgress(RescueProgress& progress, const RescueFigures& figures, bool force);
// Draws the final figures and ends the line.
void EndRescueProgress(RescueProgress& progress, const RescueFigures& figures);
double RescueSeconds(const RescueProgress& progress);
