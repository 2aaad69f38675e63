#pragma once
// The progress line of a rescue on a terminal: one line on standard error, rewritten in place at
// most a few times a second, ended before the summary. Nothing at all when standard error is not
// a terminal, so a log or a pipe gets only the summary.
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
    int64_t Bad = 0;    // failed at least once in this run and not read since
    int64_t Sector = 0; // the one being read
    // The requests made so far in this run, and the time they took, of each kind: a failed
    // sector takes the drive far longer than a track that reads.
    int64_t TrackRequests = 0;
    double TrackSeconds = 0;
    int64_t SectorRequests = 0;
    double SectorSeconds = 0;
    int64_t FailedRequests = 0; // of the sector requests, those that failed
    double FailedSeconds = 0;
    // The requests that may follow, from what is known now.
    int64_t TracksLeft = 0;
    int64_t SectorReadsLeft = 0;
};

void BeginRescueProgress(RescueProgress& progress);
// Draws the line unless it was drawn less than a quarter of a second ago (`force`: draw anyway).
void ShowRescueProgress(RescueProgress& progress, const RescueFigures& figures, bool force);
// Draws the final figures and ends the line.
void EndRescueProgress(RescueProgress& progress, const RescueFigures& figures);
double RescueSeconds(const RescueProgress& progress);
