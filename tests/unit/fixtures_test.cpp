// The fixtures other tests build on: raw disks and their expected images, FAT12 floppies, loop
// devices. A fault here would make every test that uses them prove nothing.
#include "disk/boot.h"
#include "fixtures/disks.h"
#include "image/checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qivtest;

// Holds the disk and image builders to facts worked out here by other means: sizes, boot fields,
// sector patterns, checksums and device state. BootOf parses the first 512 bytes of a disk, so the
// disk must be at least that long; the raw and FAT12 tests both read their fields through it. The
// floppy and loop tests work on files in a TempDir of their own, and the loop test skips itself
// where no device can be attached.
BootSectorFields BootOf(const std::string& disk) {
    uint8_t sector[512];
    memcpy(sector, disk.data(), 512);
    return ParseBootSector(sector);
}

TEST(Fixtures, RawDiskHoldsItsBootFieldsAndUniqueSectors) {
    const std::string disk = MakeRawDisk(300);
    ASSERT_EQ(disk.size(), 300u * 512);
    EXPECT_EQ(BootOf(disk).BytesPerSector, 512);
    EXPECT_EQ(BootOf(disk).TotalSectors, 300);
    std::set<std::string> sectors;
    for (int s = 0; s < 300; ++s) {
        sectors.insert(disk.substr(static_cast<size_t>(s) * 512, 512));
        // Sector 0 carries the boot fields, so it is left out of the pattern comparison.
        if (s > 0) {
            EXPECT_EQ(disk.substr(static_cast<size_t>(s) * 512, 512), SectorPattern(s));
        }
    }
    EXPECT_EQ(sectors.size(), 300u);
    EXPECT_NE(MakeRawDisk(3, 512, -1, 1), MakeRawDisk(3, 512, -1, 2)) << "the seed counts";

    // Two sectors of data claim 65535 in the boot field: the full 16 bits must come back as 65535,
    // not as the -1 of a signed reading.
    const std::string odd = MakeRawDisk(2, 1024, 0xFFFF);
    EXPECT_EQ(BootOf(odd).BytesPerSector, 1024);
    EXPECT_EQ(BootOf(odd).TotalSectors, 65535);
}

TEST(Fixtures, ExpectedImageIsHeaderThenEverySectorBehindItsChecksum) {
    const std::string raw = MakeRawDisk(5);
    const std::string image = ExpectedImage(raw, 5);
    ASSERT_EQ(image.size(), 6u * 516);
    // The length 4 is needed: without it the string would end at the first zero byte.
    EXPECT_EQ(image.substr(0, 4), std::string("\x05\x00\x00\x00", 4));
    EXPECT_EQ(image.substr(4, 512), std::string(512, '\0'));
    for (int k = 1; k <= 5; ++k) {
        uint8_t sector[512];
        memcpy(sector, raw.data() + (k - 1) * 512, 512);
        const uint32_t check = static_cast<uint32_t>(SectorChecksum(sector));
        const std::string record = image.substr(static_cast<size_t>(k) * 516, 516);
        for (int i = 0; i < 4; ++i) {
            // The checksum lies low byte first: 0x11223344 would be stored as 44 33 22 11. The
            // cast keeps bytes above 0x7F from comparing as negative where char is signed.
            EXPECT_EQ(static_cast<uint8_t>(record[i]), (check >> (8 * i)) & 0xFF) << "record " << k;
        }
        EXPECT_EQ(record.substr(4), raw.substr(static_cast<size_t>(k - 1) * 512, 512));
    }
    EXPECT_EQ(ExpectedImage(raw, 0).size(), 516u);
    EXPECT_EQ(FirstDifference(image, image), "");
    EXPECT_NE(FirstDifference(image, image.substr(0, 600)).find("equal up to"), std::string::npos);
}

TEST(Fixtures, Fat12FloppiesOfEveryFormat) {
    TempDir dir;
    for (int kilobytes : {360, 720, 1200, 1440, 2880}) {
        const std::string path = dir.File("floppy.img");
        MakeFat12Disk(path, kilobytes);
        const std::string disk = ReadFile(path);
        ASSERT_EQ(disk.size(), static_cast<size_t>(kilobytes) * 1024) << kilobytes;
        const BootSectorFields boot = BootOf(disk);
        EXPECT_EQ(boot.BytesPerSector, 512) << kilobytes;
        EXPECT_EQ(boot.TotalSectors, kilobytes * 2) << kilobytes;
        // A FAT directory entry pads the name to eight characters and the extension to three, with
        // no dot between them.
        EXPECT_NE(disk.find("DATA    BIN"), std::string::npos) << "a file was copied on";
    }
}

TEST(Fixtures, LoopDeviceShowsTheFileAndGoesAway) {
    TempDir dir;
    const std::string disk = MakeRawDisk(8);
    WriteFile(dir.File("backing.img"), disk);
    std::string why;
    // Declared outside the block because the sysfs check needs the device's name after the block's
    // end has destroyed the LoopDevice.
    std::string path;
    {
        auto loop = LoopDevice::Attach(dir.File("backing.img"), true, &why);
        if (!loop) {
            GTEST_SKIP() << why;
        }
        path = loop->Path();
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISBLK(info.st_mode));
        EXPECT_EQ(FirstDifference(ReadFile(path), disk), "");
    }
    // Detached: the device no longer stands for our file (a test running beside this one may
    // have taken it for another by now).
    const std::string backing =
        "/sys/block/" + path.substr(path.rfind('/') + 1) + "/loop/backing_file";
    // A detach while something else (udev's probe) still holds the device completes when that
    // lets go, so give it a moment.
    bool stillOurs = true;
    for (int wait = 0; wait < 200 && stillOurs; ++wait) {
        // Either a missing backing_file or one that names another file ends the wait, which lasts
        // at most 200 * 10 ms = 2 seconds. Testing access first keeps ReadFile off a path already
        // gone.
        stillOurs = access(backing.c_str(), F_OK) == 0 &&
                    ReadFile(backing).find(dir.File("backing.img")) != std::string::npos;
        if (stillOurs) {
            usleep(10 * 1000);
        }
    }
    EXPECT_FALSE(stillOurs) << path << " still stands for the file after it was detached";

    EXPECT_FALSE(LoopDevice::Attach(dir.File("missing.img"), false, &why));
    EXPECT_FALSE(why.empty());
}

} // namespace
