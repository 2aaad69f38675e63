// The time a rescue has left, from what it has measured and the work ahead (rescue_estimate.h).
#include "convert/rescue_estimate.h"

#include <algorithm>
#include <cmath>

namespace {

double MeanOr(const RescueTimed& timed, double otherwise) {
    return timed.Count > 0 ? timed.Seconds / static_cast<double>(timed.Count) : otherwise;
}

} // namespace

double RescueSecondsLeft(const RescueMeasured& measured, const RescueWork& work) {
    const RescueTimed reads = {
        measured.GoodReads.Count + measured.FailedReads.Count + measured.Retries.Count,
        measured.GoodReads.Seconds + measured.FailedReads.Seconds + measured.Retries.Seconds};
    if (measured.Tracks.Count == 0 && reads.Count == 0) {
        return -1;
    }
    const double perTrack = static_cast<double>(std::max(work.SectorsPerTrack, 1u));
    // Until a kind is measured it is taken from the closest kind that is: a failed read as half a
    // track request (a seek and half a revolution), a good one as a track's share of it, a move
    // of the head as a whole one.
    const double track = MeanOr(measured.Tracks, MeanOr(reads, 0));
    const double good = MeanOr(measured.GoodReads, track / perTrack);
    const double failedFirst = MeanOr(measured.FailedReads, MeanOr(measured.Retries, track / 2));
    const double retry = MeanOr(measured.Retries, failedFirst);
    const double move = MeanOr(measured.Moves, track);
    const bool passMeasured = measured.RetryPasses.Count > 0;
    const double retryInPass = passMeasured ? MeanOr(measured.RetryPasses, 0) : retry;

    // The tracks still ahead fail as often as those behind, each leaving its sectors to be read
    // on their own.
    const double trackFailures = measured.Tracks.Count > 0
                                     ? static_cast<double>(measured.FailedTracks) /
                                           static_cast<double>(measured.Tracks.Count)
                                     : 0;
    double firstReads = static_cast<double>(work.FirstReadsLeft);
    if (work.FirstPass) {
        firstReads += static_cast<double>(work.TracksLeft) * trackFailures * perTrack;
    }
    // The share of first reads that fail, as measured, from a start of one bad sector in a
    // failed track that counts as a single read.
    const double firstTries =
        static_cast<double>(measured.GoodReads.Count + measured.FailedReads.Count);
    const double failing =
        (static_cast<double>(measured.FailedReads.Count) + 1 / perTrack) / (firstTries + 1);

    const double failed = static_cast<double>(work.Failed);
    double left = static_cast<double>(work.TracksLeft) * track;
    if (work.FirstPass) {
        left += std::min(1.0, firstReads + failed) * move; // before the first sector pass
    }
    left += firstReads * (failing * failedFirst + (1 - failing) * good);
    left += static_cast<double>(work.RetriesLeft) * retryInPass;
    // Each later pass retries what is expected to be missing still, after a move of the head;
    // it is made only while something is missing.
    const double missing = failed + firstReads * failing;
    const double anyMissing = failed > 0 ? 1 : 1 - std::pow(1 - failing, firstReads);
    // A move that holds the first read of its pass leaves one read fewer to count.
    const double movesWithARead = measured.Moves.Count > 0
                                      ? static_cast<double>(measured.MovesWithARead) /
                                            static_cast<double>(measured.Moves.Count)
                                      : 0;
    const double pass = passMeasured
                            ? missing * retryInPass
                            : anyMissing * move + std::max(0.0, missing - movesWithARead) * retry;
    left += static_cast<double>(work.PassesAfter) * pass;
    return left;
}
