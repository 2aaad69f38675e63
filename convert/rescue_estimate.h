#pragma once
// The time a rescue has left, from what this run has measured of the drive and the disk and from
// the work still ahead: the rest of the first pass, a track a request; the first read of its own
// of every sector whose track failed, each read or failed at the rates measured so far; and the
// retries of the sectors that failed, in this pass and in each pass after it, taking every sector
// that failed to fail again. A pure function of its inputs.
#include <cstdint>

// Requests of one kind: how many were made and the seconds they took together.
struct RescueTimed {
    int64_t Count = 0;
    double Seconds = 0;
};

struct RescueMeasured {
    RescueTimed Tracks;       // the first pass's track requests, read or failed
    int64_t FailedTracks = 0; // of them, those that failed
    RescueTimed GoodReads;    // a sector's first read of its own, that read
    RescueTimed FailedReads;  // a sector's first read of its own, that failed
    RescueTimed Retries;      // reads of sectors that had failed a read of their own before
    RescueTimed Moves;        // the head moved away and back between passes
    // Of the moves, those whose time holds the first read after them as well: where the floppy
    // driver recalibrates, at that read.
    int64_t MovesWithARead = 0;
    // The retry passes made whole: the sectors they tried, and the time they took, the move of
    // the head before each included. What a later pass costs a sector, whatever the seeks, the
    // revolutions and the move add up to.
    RescueTimed RetryPasses;
};

struct RescueWork {
    unsigned SectorsPerTrack = 18;
    bool FirstPass = false;     // the track pass is under way: the sector passes all follow it
    int64_t TracksLeft = 0;     // track requests the first pass has still to make
    int64_t FirstReadsLeft = 0; // missing sectors not yet read on their own: their track failed
    int64_t RetriesLeft = 0;    // sectors that failed a read of their own, not yet tried this pass
    int64_t Failed = 0;         // every missing sector that failed a read of its own, tried or not
    // The sector passes that may follow the one in which the first reads are made: in the first
    // pass one fewer than the sector passes, later the passes after the current one.
    int64_t PassesAfter = 0;
};

// Seconds, or a negative value while nothing has been measured to go by.
double RescueSecondsLeft(const RescueMeasured& measured, const RescueWork& work);
