// The order in which a sector pass tries the sectors of a track (qivtool/rescue_order.h), played
// through with the outcome of every try: a read that fails ends with its sector, so that the
// sector right behind it would wait a whole revolution.
#include "convert/rescue_order.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct OrderCase {
    const char* Name;
    int Sectors;                // on the track
    std::set<int> Missing;      // sector numbers, from 1
    std::set<int> FailedBefore; // of them, those that failed a read of their own already
    std::set<int> Failing;      // those that fail now
    LastTry Last;               // how the cylinder was left before this track
    std::vector<int> Expected;  // the sectors in the order tried
};

std::vector<int> Played(const OrderCase& c) {
    std::vector<TrackTry> tries(static_cast<size_t>(c.Sectors));
    for (int sector = 1; sector <= c.Sectors; ++sector) {
        tries[static_cast<size_t>(sector - 1)].Left = c.Missing.count(sector) != 0;
        tries[static_cast<size_t>(sector - 1)].FailedBefore = c.FailedBefore.count(sector) != 0;
    }
    std::vector<int> order;
    LastTry last = c.Last;
    for (int position = NextTrackTry(tries.data(), c.Sectors, last); position >= 0;
         position = NextTrackTry(tries.data(), c.Sectors, last)) {
        EXPECT_TRUE(tries[static_cast<size_t>(position)].Left) << "tried twice: " << position + 1;
        if (!tries[static_cast<size_t>(position)].Left || order.size() > 64) {
            break;
        }
        tries[static_cast<size_t>(position)].Left = false;
        order.push_back(position + 1);
        last = AfterTry(last, position, c.Failing.count(position + 1) != 0);
    }
    return order;
}

std::set<int> Range(int first, int last) {
    std::set<int> sectors;
    for (int sector = first; sector <= last; ++sector) {
        sectors.insert(sector);
    }
    return sectors;
}

LastTry FailedOnTheOtherHeadAt(int sector) {
    return OnTheOtherTrack(AfterTry(LastTry{}, sector - 1, true));
}

TEST(RescueOrder, EachTryGoesWhereTheHeadArrivesSoonest) {
    const std::set<int> all9 = Range(1, 9);
    const std::set<int> all18 = Range(1, 18);
    const OrderCase cases[] = {
        // A retry pass over a bad track: every other sector, in two revolutions.
        {"RetryPassOverABadTrack", 9, all9, all9, all9, {}, {1, 3, 5, 7, 9, 2, 4, 6, 8}},
        {"RetryPassOf18",
         18,
         all18,
         all18,
         all18,
         {},
         {1, 3, 5, 7, 9, 11, 13, 15, 17, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
        // First reads go in ascending order: what reads fills the driver's buffer up to the next
        // bad sector, and one bad sector alone says nothing of the next.
        {"FirstReadsWithOneBadSector", 9, all9, {}, {5}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // Two failures in a row are taken for a bad run: from then on every other sector.
        {"FirstReadsOfABadTrack", 9, all9, {}, all9, {}, {1, 2, 4, 6, 8, 3, 5, 7, 9}},
        // ... and a sector that reads after them puts the order back to ascending.
        {"ARunOfTwoThenGoodSectors", 9, all9, {}, {4, 5}, {}, {1, 2, 3, 4, 5, 7, 8, 9, 6}},
        {"ScatteredRetries", 9, {3, 4, 8}, {3, 4, 8}, {3, 4, 8}, {}, {3, 8, 4}},
        // The other head's track of the cylinder goes on where the head is, a position ahead.
        {"OtherHeadEndedAtItsSector8",
         9,
         all9,
         all9,
         all9,
         FailedOnTheOtherHeadAt(8),
         {1, 3, 5, 7, 9, 2, 4, 6, 8}},
        {"OtherHeadEndedAtItsSector9",
         9,
         all9,
         all9,
         all9,
         FailedOnTheOtherHeadAt(9),
         {2, 4, 6, 8, 1, 3, 5, 7, 9}},
        // After a failed first read on the other head, a track of first reads starts at sector 1.
        {"FirstReadsAfterTheOtherHead",
         9,
         all9,
         {},
         {},
         FailedOnTheOtherHeadAt(9),
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"ASingleSectorTrack", 1, {1}, {1}, {1}, {}, {1}},
        {"NothingMissing", 9, {}, {}, {}, {}, {}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Played(c), c.Expected);
    }
}

TEST(RescueOrder, AKnownPositionOutsideTheTrackIsIgnored) {
    TrackTry tries[3] = {{true, true}, {true, true}, {true, true}};
    LastTry beyond = AfterTry(LastTry{}, 7, true); // from a longer track of another format
    EXPECT_EQ(NextTrackTry(tries, 3, beyond), 0);
    EXPECT_EQ(NextTrackTry(tries, 0, LastTry{}), -1);
}

} // namespace
