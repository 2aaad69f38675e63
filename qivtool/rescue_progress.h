#pragma once
// The progress line of a rescue on a terminal: one line on standard error, rewritten in place at
// most a few times a second, ended before the summary. Nothing at all when standard error is not
// a terminal, so a log or a pipe gets only the summary.
#include "convert/rescue.h"

#include <chrono>
#include <cstdint>

struct RescueProgress {
    bool Shown = false; // standard error is a terminal
    std::chrono::steady_clock::time_point Start;
    std::chrono::steady_clock::time_point LastDrawn;
    bool Drawn = false;
};

void BeginRescueProgress(RescueProgress& progress);
// Draws the line unless it was drawn less than a quarter of a second ago (`force`: draw anyway).
void ShowRescueProgress(RescueProgress& progress, const RescueFigures& figures, bool force);
// Draws the final figures and ends the line.
void EndRescueProgress(RescueProgress& progress, const RescueFigures& figures);
double RescueSeconds(const RescueProgress& progress);
