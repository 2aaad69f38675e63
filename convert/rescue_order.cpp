// The order a sector pass tries a track's missing sectors in (rescue_order.h).
#include "convert/rescue_order.h"

int NextTrackTry(const TrackTry* tries, int count, const LastTry& last) {
    bool anyLeft = false;
    bool allFailedBefore = true;
    for (int k = 0; k < count; ++k) {
        if (tries[k].Left) {
            anyLeft = true;
            allFailedBefore = allFailedBefore && tries[k].FailedBefore;
        }
    }
    if (!anyLeft) {
        return -1;
    }
    const bool known = last.Position >= 0 && last.Position < count;
    const bool expectFailure = known && last.Failed && (allFailedBefore || last.FailedInARow >= 2);
    int start = 0;
    if (expectFailure) {
        // On a track of 18, a failure at 16 starts the scan at 0; the skipped 17 is then reached
        // last.
        start = (last.Position + 2) % count;
    } else if (known && last.OnThisTrack) {
        // The driver's buffer holds what followed a sector that read; one that failed is past.
        start = (last.Position + 1) % count;
    }
    for (int k = 0; k < count; ++k) {
        const int position = (start + k) % count;
        if (tries[position].Left) {
            return position;
        }
    }
    return -1;
}

LastTry AfterTry(const LastTry& last, int position, bool failed) {
    LastTry next;
    next.Position = position;
    next.OnThisTrack = true;
    next.Failed = failed;
    next.FailedInARow = failed ? last.FailedInARow + 1 : 0;
    return next;
}

LastTry OnTheOtherTrack(const LastTry& last) {
    LastTry other = last;
    other.OnThisTrack = false;
    return other;
}
