// Random boot sectors on drives of random sizes, in both directions: bytes per sector of 512, 256,
// 1024 or anything; counts of 0, negative, within the drive or past its end; drives that are
// missing, empty, shorter than a sector or end in a partial sector. A regular file standing in for
// a drive fails every transfer past its end, so a count past the end makes /DF retry a read 20
// times and /FD a write 20 times.
#include "campaign/campaign_cases.h"
#include "campaign/disk_model.h"
#include "campaign/random_disks.h"
#include "campaign/run_checks.h"
#include "fixtures/disks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

namespace campaign {
namespace {

constexpr int DefaultCases = 120;
constexpr int MaxDriveSectors = 300;

struct RandomDrive {
    std::optional<std::string> Bytes; // nothing: the path names no file
    std::string Said;
};

RandomDrive MakeDrive(Random& random) {
    RandomDrive drive;
    if (random.Chance(0.06)) {
        drive.Said = "no drive file";
        return drive;
    }
    const int sectors = random.Chance(0.05) ? 0 : random.Between(1, MaxDriveSectors);
    const int tail = random.Chance(0.2) ? random.Between(1, SectorBytes - 1) : 0;
    std::string bytes = RandomSectors(random, sectors) + random.Bytes(static_cast<size_t>(tail));
    std::ostringstream said;
    said << "drive of " << sectors << " sectors and " << tail << " bytes";
    if (bytes.size() >= SectorBytes) {
        const uint16_t sizes[] = {
            512, 512, 512, 512, 256, 1024, static_cast<uint16_t>(random.Between(0, 65535))};
        const uint16_t bytesPerSector = random.Pick(sizes);
        const uint16_t counts[] = {
            static_cast<uint16_t>(sectors),
            static_cast<uint16_t>(random.Between(1, sectors)),
            0,
            static_cast<uint16_t>(random.Between(0x8000, 0xFFFF)),
            0xFFFF,
            static_cast<uint16_t>(sectors + random.Between(1, 150)),
            static_cast<uint16_t>(random.Between(1, 32767)),
        };
        const uint16_t count = random.Pick(counts);
        SetBootFields(bytes, bytesPerSector, count);
        said << ", boot sector: " << bytesPerSector << " bytes per sector, count field " << count
             << " (" << CountField(bytes) << ")";
    }
    drive.Bytes = bytes;
    drive.Said = said.str();
    return drive;
}

// An image of valid records behind a header: mostly the drive's own count, sometimes another;
// for a large count only as many records as reach a little past the drive's end.
std::string MakeImage(Random& random, const RandomDrive& drive, std::string& said) {
    int32_t count = random.Between(-5, 400);
    if (drive.Bytes && drive.Bytes->size() >= SectorBytes && random.Chance(0.8)) {
        count = CountField(*drive.Bytes);
    }
    const int whole = drive.Bytes ? static_cast<int>(drive.Bytes->size() / SectorBytes) : 0;
    int records = count > 0 ? count : 0;
    if (records > whole + 250) {
        // Mostly enough records to finish the batch that holds the drive's end, sometimes fewer.
        records = std::min(records, (whole / 100 + 1) * 100 + random.Between(-20, 150));
    }
    std::string image = ImageOf(RandomSectors(random, records), count, records);
    std::ostringstream text;
    text << "image: header " << count << ", " << records << " records";
    if (random.Chance(0.08)) {
        image.resize(static_cast<size_t>(random.Between(0, RecordBytes - 1)));
        text << ", cut to " << image.size() << " bytes";
    }
    said = text.str();
    return image;
}

void WriteDrive(const RandomDrive& drive, const std::string& path) {
    if (drive.Bytes) {
        qivtest::WriteFile(path, *drive.Bytes);
    }
}

// Nothing but the drive (when it exists) and the image (when it should) in the folder.
void ExpectOnlyFiles(const std::string& folder, std::initializer_list<std::string> allowed) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end())
            << "diskqiv made a file it had no business making: " << name;
    }
}

class BootSectorCampaign : public ::testing::TestWithParam<int> {};

TEST_P(BootSectorCampaign, DiskToImageDoesWhatTheBootSectorCallsFor) {
    ForEachCase("BootSectorCampaign.DiskToImage", DefaultCases / 2, GetParam(), [](Random& random) {
        const RandomDrive drive = MakeDrive(random);
        SCOPED_TRACE(drive.Said);
        qivtest::TempDir dir;
        const std::string drivePath = dir.File("drive.raw");
        WriteDrive(drive, drivePath);
        const Outcome expected = DiskToImage(drive.Bytes);

        const qivtest::RunResult result = RunQiv(CopyCommand(random, 'A', "/DF", "copy"),
                                                 {{"QIV_DRIVE_A", drivePath}}, dir.Path());
        ExpectSoundEnd(result);
        ExpectEnding(result, expected, Direction::DiskToImage, drivePath);
        ExpectImageFile(FileIfAny(dir.File(expected.Kept ? "copy.QIV.part" : "copy.QIV")),
                        drive.Bytes.value_or(""), expected);
        EXPECT_TRUE(FileIfAny(drivePath) == drive.Bytes) << "/DF changed the drive";
        if (expected.Kept) {
            ExpectOnlyFiles(dir.Path(), {"drive.raw", "copy.QIV.part"});
        } else {
            ExpectOnlyFiles(dir.Path(), {"drive.raw", "copy.QIV"});
        }
    });
}

TEST_P(BootSectorCampaign, ImageToDiskDoesWhatTheBootSectorCallsFor) {
    ForEachCase("BootSectorCampaign.ImageToDisk", DefaultCases / 2, GetParam(), [](Random& random) {
        const RandomDrive drive = MakeDrive(random);
        std::string imageSaid;
        const std::string image = MakeImage(random, drive, imageSaid);
        SCOPED_TRACE(drive.Said + "; " + imageSaid);
        qivtest::TempDir dir;
        const std::string drivePath = dir.File("drive.raw");
        WriteDrive(drive, drivePath);
        qivtest::WriteFile(dir.File("copy.QIV"), image);
        const Outcome expected = ImageToDrive(image, drive.Bytes);

        const qivtest::RunResult result = RunQiv(CopyCommand(random, 'A', "/FD", "copy"),
                                                 {{"QIV_DRIVE_A", drivePath}}, dir.Path());
        ExpectSoundEnd(result);
        ExpectEnding(result, expected, Direction::ImageToDisk, drivePath);
        const std::optional<std::string> after = FileIfAny(drivePath);
        if (drive.Bytes) {
            ASSERT_TRUE(after.has_value()) << "the drive file went";
            EXPECT_EQ(qivtest::FirstDifference(*after, expected.Drive), "")
                << "the drive; " << expected.Describe();
        } else {
            EXPECT_FALSE(after.has_value()) << "/FD made a drive file where there was none";
        }
        EXPECT_TRUE(FileIfAny(dir.File("copy.QIV")) == image) << "the image file must not change";
        ExpectOnlyFiles(dir.Path(), {"drive.raw", "copy.QIV"});
    });
}

INSTANTIATE_TEST_SUITE_P(Shards, BootSectorCampaign, ::testing::Range(0, Shards));

} // namespace
} // namespace campaign
