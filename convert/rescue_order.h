#pragma once
// The order in which a sector pass tries the missing sectors of one track. Two things of the
// floppy driver and the disk decide it. A read that the driver takes to the medium goes on from
// the sector asked for to the end of the cylinder, or to the first sector that fails, into its
// track buffer: sectors that read come in ascending order at the cost of one revolution at most.
// And a read that fails ends with the failed sector, while the next request reaches the controller
// only after the sector behind it has begun to pass under the head: tried next, that one waits a
// whole revolution, and the one after it does not. So where reads are expected to fail, the next
// try is the first sector still to try from two positions on, round the track.
#include <cstdint>

// A sector of the track, by its position on it (0 for sector 1).
struct TrackTry {
    bool Left = false;         // still to be tried in this pass
    bool FailedBefore = false; // failed a read of its own earlier in this run
};

// The last try on the cylinder the track belongs to.
struct LastTry {
    int Position = -1;        // -1: none yet, the head comes from another cylinder
    bool OnThisTrack = false; // false: on the other head's track of the cylinder
    bool Failed = false;
    int FailedInARow = 0; // the tries that failed one after another, ending with this one
};

// The position to try next of `tries[0..count)`, or -1 when none is left. Reads are expected to
// fail when the last try failed and either every sector left has failed before (a retry pass) or
// the last two tries failed (a run of bad sectors, as a scratch or a bad track gives).
int NextTrackTry(const TrackTry* tries, int count, const LastTry& last);

// What the try at `position` of this track, failed or not, leaves for the next choice.
LastTry AfterTry(const LastTry& last, int position, bool failed);
// The last try on the cylinder, as the next track of the cylinder (the other head) sees it.
LastTry OnTheOtherTrack(const LastTry& last);
