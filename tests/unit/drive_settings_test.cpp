// Which floppy driver error policy a run gives back: the one it found, unless what it found is the
// single-attempt policy that only a rescue killed before its end leaves behind.
#include "platform/drive_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GiveBackCase {
    const char* Label;
    DriveErrorPolicy Found;
    DriveErrorPolicy GivenBack;
};

// "abort read_track reset recal reporting", as the driver's fields stand.
std::string Text(const DriveErrorPolicy& p) {
    return std::to_string(p.Abort) + ' ' + std::to_string(p.ReadTrack) + ' ' +
           std::to_string(p.Reset) + ' ' + std::to_string(p.Recal) + ' ' +
           std::to_string(p.Reporting);
}

const GiveBackCase GiveBackCases[] = {
    {"the driver's own", DriverDefaultPolicy, DriverDefaultPolicy},
    {"a user's", {5, 1, 3, 1, 2}, {5, 1, 3, 1, 2}},
    // Abort 0 alone is a user's choice too: the rescue's thresholds are what mark its own.
    {"a user's of one attempt", {0, 1, 2, 0, 2}, {0, 1, 2, 0, 2}},
    {"a user's of high thresholds", {3, 1, 64, 64, 2}, {3, 1, 64, 64, 2}},
    {"left by a rescue from the driver's own", SingleAttemptPolicy(DriverDefaultPolicy),
     DriverDefaultPolicy},
    // What the rescue did not change stays as the user had it.
    {"left by a rescue from a user's", SingleAttemptPolicy({5, 4, 3, 1, 0}), {3, 4, 2, 0, 0}},
};

TEST(DriveSettings, PolicyToGiveBackTakesBackOnlyWhatARescueLeft) {
    for (const GiveBackCase& c : GiveBackCases) {
        EXPECT_EQ(Text(PolicyToGiveBack(c.Found)), Text(c.GivenBack)) << c.Label;
    }
}

TEST(DriveSettings, TheSingleAttemptPolicyIsOneAttemptWithoutRecalibrationOrReset) {
    const DriveErrorPolicy single = SingleAttemptPolicy({5, 4, 3, 100, 7});
    EXPECT_EQ(single.Abort, 0u);
    EXPECT_EQ(single.ReadTrack, 4u);
    EXPECT_EQ(single.Reporting, 7u);
    // Beyond the most pieces one request of DriveRunSectors sectors can fail in.
    EXPECT_GE(single.Reset, DriveRunSectors);
    EXPECT_GE(single.Recal, 100u);
}

} // namespace
