// The time a rescue has left (qivtool/rescue_estimate.h), from the figures a run has measured and
// the work still ahead of it, on tables of cases worked out by hand.
#include "convert/rescue_estimate.h"

#include <gtest/gtest.h>

namespace {

struct EstimateCase {
    const char* Name;
    RescueMeasured Measured;
    RescueWork Work;
    double Expected; // seconds
};

RescueWork Work(unsigned perTrack, bool firstPass, int64_t tracksLeft, int64_t firstReadsLeft,
                int64_t retriesLeft, int64_t failed, int64_t passesAfter) {
    return {perTrack, firstPass, tracksLeft, firstReadsLeft, retriesLeft, failed, passesAfter};
}

TEST(RescueEstimate, FromWhatThisRunMeasured) {
    const EstimateCase cases[] = {
        // A clean disk a third through its track pass: the other two thirds, and nothing after,
        // whatever retries are allowed.
        {"CleanDiskInTheTrackPass",
         {{40, 12.0}, 0, {}, {}, {}, {}, 0, {}},
         Work(18, true, 80, 0, 0, 0, 19),
         24.0},
        // Half the tracks so far failed: as many of the 10 ahead will, and the sectors of all of
        // them are read on their own, one in 18 taken to fail (a failed read as long as half a
        // track request, a good one an 18th of one); with no pass after the first sector pass,
        // that is 3 s of tracks, 0.3 s to move the head, and 180 first reads.
        {"TrackPassWithFailedTracks",
         {{10, 3.0}, 5, {}, {}, {}, {}, 0, {}},
         Work(18, true, 10, 90, 0, 0, 0),
         3.0 + 0.3 + 180 * (0.15 / 18 + 17.0 / 18 * 0.3 / 18)},
        // In the first sector pass, one of the 18 first reads so far failed: one of the 18 left
        // will (0.2 s, 17 good ones 0.02 s each); then 19 passes each move the head (0.1 s) and
        // retry the 2 sectors that failed, as long as a failed first read.
        {"FirstReadsAtTheRatesMeasured",
         {{160, 48.0}, 1, {17, 0.34}, {1, 0.2}, {}, {1, 0.1}, 0, {}},
         Work(18, false, 0, 18, 0, 1, 19),
         0.2 + 17 * 0.02 + 19 * (0.1 + 2 * 0.2)},
        // A retry pass counts down: 2 of its 3 retries are left, then 5 passes of 3.
        {"RetryPassCountsDown",
         {{160, 48.0}, 3, {51, 1.0}, {3, 0.6}, {30, 6.0}, {5, 0.5}, 0, {}},
         Work(18, false, 0, 0, 2, 3, 5),
         2 * 0.2 + 5 * (0.1 + 3 * 0.2)},
        // In the first retry pass on a floppy, the move (0.5 s) holds the recalibration and the
        // first retry of the pass; the other 2 of each later pass take 0.3 s.
        {"MovesHoldingTheFirstRead",
         {{160, 48.0}, 3, {51, 1.0}, {3, 0.6}, {1, 0.3}, {2, 1.0}, 2, {}},
         Work(18, false, 0, 0, 1, 3, 18),
         0.3 + 18 * (0.5 + 2 * 0.3)},
        // Once a retry pass is whole, a sector of a later one costs what a sector of it did, the
        // move of the head and its seeks included: 3 passes of 3 sectors took 1 s each.
        {"AfterWholeRetryPasses",
         {{160, 48.0}, 3, {51, 1.0}, {3, 0.6}, {9, 1.2}, {3, 1.2}, 3, {9, 3.0}},
         Work(18, false, 0, 0, 2, 3, 5),
         2.0 / 3 + 5 * 3.0 / 3},
        {"LastPass",
         {{160, 48.0}, 3, {51, 1.0}, {3, 0.6}, {60, 12.0}, {20, 2.0}, 0, {}},
         Work(18, false, 0, 0, 1, 3, 0),
         0.2},
        // A resumed run whose track pass was stopped before it made a request: its sector reads
        // stand in for a track's time.
        {"OnlySectorReadsMeasured",
         {{}, 0, {}, {}, {4, 2.0}, {}, 0, {}},
         Work(18, false, 0, 0, 1, 2, 1),
         0.5 + (0.5 + 2 * 0.5)},
        // The last first read of a track whose other sectors all read: it fails once in 180
        // (one in 18 from the start, none in 9 reads), and only then is there a pass after it,
        // its move taken as long as a track request and its retry as half of one.
        {"LaterPassesOnlyAsLikelyAsAFailure",
         {{160, 48.0}, 1, {9, 0.18}, {}, {}, {}, 0, {}},
         Work(18, false, 0, 1, 0, 0, 1),
         (0.15 + 179 * 0.02) / 180 + (0.3 + 0.15) / 180},
        {"AllSettled",
         {{160, 48.0}, 3, {51, 1.0}, {3, 0.6}, {60, 12.0}, {20, 2.0}, 0, {}},
         Work(18, false, 0, 0, 0, 0, 0),
         0.0},
    };
    for (const EstimateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_NEAR(RescueSecondsLeft(c.Measured, c.Work), c.Expected, 1e-9);
    }
}

// Until a request has been timed there is nothing to go by: the line shows "?".
TEST(RescueEstimate, NothingMeasuredIsUnknown) {
    EXPECT_LT(RescueSecondsLeft(RescueMeasured{}, Work(18, true, 160, 0, 0, 0, 20)), 0);
}

} // namespace
