// The campaign judges diskqiv by its own model; these cases pin the model to known values, so that
// a campaign failure points at the program and not at the judge.
#include "campaign/disk_model.h"

#include <gtest/gtest.h>

namespace campaign {
namespace {

TEST(CampaignModel, ChecksumGivesTheKnownSums) {
    struct Case {
        std::string Sector;
        int32_t Sum;
    };
    std::string lone(SectorBytes, '\0');
    lone[300] = '\x01';
    std::string ascending;
    for (int i = 0; i < SectorBytes; ++i) {
        ascending += static_cast<char>(i & 0xFF);
    }
    const Case cases[] = {
        {std::string(SectorBytes, '\0'), 0},
        {std::string(SectorBytes, '\x30'), 26531840},
        {std::string(SectorBytes, '\xFF'), 2027520},
        {std::string(SectorBytes, '\x1E'), 33529344},
        {lone, 33800},
        {ascending, 16776960},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Checksum(c.Sector.data()), c.Sum) << "first byte " << int(c.Sector[0]);
    }
}

TEST(CampaignModel, BadRecordLeavesTheDriveAsItWas) {
    std::string source;
    for (int s = 0; s < 720; ++s) {
        source += std::string(SectorBytes, static_cast<char>(s % 251 + 1));
    }
    SetBootFields(source, SectorBytes, 720);
    std::string target(source.size(), 'T');
    SetBootFields(target, SectorBytes, 720);
    std::string image = ImageOf(source, 720, 720);
    image[150 * RecordBytes + 10] ^= 0x40;

    const Outcome outcome = ImageToDrive(image, target);
    EXPECT_EQ(outcome.How, Ending::BadRecord);
    EXPECT_EQ(outcome.BadRecord, 150);
    EXPECT_EQ(outcome.Drive, target);
}

} // namespace
} // namespace campaign
