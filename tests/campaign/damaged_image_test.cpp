// A random disk copied to an image by "/DF", the image damaged at random, and written back by
// "/FD" onto a disk of the same size holding other data: either the disk becomes the image's
// sectors and diskqiv ends with 0, or it fails as the first damage calls for, having written
// exactly the whole batches of 100 before the first bad or missing record.
#include "campaign/campaign_cases.h"
#include "campaign/disk_model.h"
#include "campaign/random_disks.h"
#include "campaign/run_checks.h"
#include "fixtures/disks.h"

#include <gtest/gtest.h>

#include <sstream>

namespace campaign {
namespace {

constexpr int DefaultCases = 200;
constexpr int MaxSectors = 450;

// Applies 0 to 3 random damages to `image` of `sectors` sector records; says what it did.
std::string Damage(Random& random, std::string& image, int sectors) {
    std::ostringstream said;
    const int damages = random.Chance(0.15) ? 0 : random.Between(1, 3);
    if (damages == 0) {
        said << "left whole";
    }
    for (int d = 0; d < damages; ++d) {
        const int record = random.Between(1, sectors);
        const size_t at = static_cast<size_t>(record) * RecordBytes;
        said << (d > 0 ? "; " : "");
        switch (random.Between(0, 5)) {
        case 0: { // bytes of a record's data flipped
            const int count = random.Between(1, 3);
            said << "flipped " << count << " data byte(s) of record " << record;
            for (int i = 0; i < count; ++i) {
                const size_t byte =
                    at + 4 + static_cast<size_t>(random.Between(0, SectorBytes - 1));
                if (byte < image.size()) {
                    image[byte] = static_cast<char>(image[byte] ^ random.Between(1, 255));
                }
            }
            break;
        }
        case 1: { // a byte of a record's checksum flipped
            const size_t byte = at + static_cast<size_t>(random.Between(0, 3));
            said << "flipped checksum byte " << byte - at << " of record " << record;
            if (byte < image.size()) {
                image[byte] = static_cast<char>(image[byte] ^ random.Between(1, 255));
            }
            break;
        }
        case 2: { // two data bytes swapped: the sum of per-byte steps does not see the order
            const size_t a = at + 4 + static_cast<size_t>(random.Between(0, SectorBytes - 1));
            const size_t b = at + 4 + static_cast<size_t>(random.Between(0, SectorBytes - 1));
            said << "swapped data bytes " << a - at - 4 << " and " << b - at - 4 << " of record "
                 << record;
            if (a < image.size() && b < image.size()) {
                std::swap(image[a], image[b]);
            }
            break;
        }
        case 3: { // the header's count changed
            const int32_t counts[] = {sectors + random.Between(1, 5),
                                      sectors - random.Between(1, 5),
                                      0,
                                      -1,
                                      -sectors,
                                      sectors + 65536,
                                      sectors - 65536,
                                      static_cast<int32_t>(random.Between(INT32_MIN, INT32_MAX)),
                                      sectors};
            const int32_t count = random.Pick(counts);
            said << "header count set to " << count;
            const std::string bytes = LittleEndian32(count);
            for (size_t i = 0; i < 4 && i < image.size(); ++i) {
                image[i] = bytes[i];
            }
            break;
        }
        case 4: { // cut short: anywhere, at a record's edge, or a few bytes either side of it
            size_t length = static_cast<size_t>(random.Between(0, static_cast<int>(image.size())));
            if (random.Chance(0.5)) {
                length = at + static_cast<size_t>(random.Between(-3, 3));
            }
            length = std::min(length, image.size());
            said << "cut to " << length << " bytes";
            image.resize(length);
            break;
        }
        default: { // bytes appended
            const int count = random.Between(1, 1500);
            said << "appended " << count << " bytes";
            image += random.Bytes(static_cast<size_t>(count));
            break;
        }
        }
    }
    return said.str();
}

class DamagedImageCampaign : public ::testing::TestWithParam<int> {};

TEST_P(DamagedImageCampaign, WritesTheWholeDiskOrStopsAtTheFirstBadRecord) {
    ForEachCase("DamagedImageCampaign", DefaultCases, GetParam(), [](Random& random) {
        const int sectors = random.Between(1, MaxSectors);
        const std::string source = RandomDisk(random, sectors);
        const std::string target = RandomDisk(random, sectors);
        const char letter = random.Chance(0.5) ? 'A' : 'B';
        const std::string driveVariable = std::string("QIV_DRIVE_") + letter;
        qivtest::TempDir dir;
        const std::string drive = dir.File("drive.raw");
        const std::string imagePath = dir.File("copy.QIV");
        qivtest::WriteFile(drive, source);

        const qivtest::RunResult copied = RunQiv(CopyCommand(random, letter, "/DF", "copy"),
                                                 {{driveVariable, drive}}, dir.Path());
        SCOPED_TRACE("disk of " + std::to_string(sectors) + " sectors in drive " + letter);
        ExpectSoundEnd(copied);
        ASSERT_EQ(copied.ExitStatus, 0) << copied.Console;
        const Outcome copy = DiskToImage(source);
        ExpectImageFile(FileIfAny(imagePath), source, copy);
        ASSERT_FALSE(::testing::Test::HasFailure());

        std::string image = qivtest::ReadFile(imagePath);
        const std::string damage = Damage(random, image, sectors);
        SCOPED_TRACE("damage: " + damage);
        qivtest::WriteFile(imagePath, image);
        qivtest::WriteFile(drive, target);
        const Outcome expected = ImageToDrive(image, target);
        if (damage == "left whole") {
            ASSERT_EQ(expected.Drive, source) << "the campaign's own model is wrong";
        }

        const qivtest::RunResult written = RunQiv(CopyCommand(random, letter, "/FD", "copy"),
                                                  {{driveVariable, drive}}, dir.Path());
        ExpectSoundEnd(written);
        ExpectEnding(written, expected, Direction::ImageToDisk, drive);
        EXPECT_EQ(qivtest::FirstDifference(qivtest::ReadFile(drive), expected.Drive), "")
            << "the target disk; " << expected.Describe();
        EXPECT_EQ(qivtest::FirstDifference(qivtest::ReadFile(imagePath), image), "")
            << "the image file must not change";
    });
}

INSTANTIATE_TEST_SUITE_P(Shards, DamagedImageCampaign, ::testing::Range(0, Shards));

} // namespace
} // namespace campaign
