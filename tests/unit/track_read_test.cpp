// A disk read a track a request through the kept track, on raw disk files: every sector lands in
// its place; a track request the drive cannot give (the file ends inside the track) is read sector
// by sector, and only the sectors the drive lacks fail; what was read is answered from the track
// kept, not asked of the drive again, which a file cut short after the read shows.
#include "platform/track_read.h"

#include "fixtures/disks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace qivtest;

std::string SectorOf(const std::string& raw, int sector) {
    return raw.substr(static_cast<size_t>(sector) * DriveSectorBytes, DriveSectorBytes);
}

std::string Bytes(const KeptTrack& track, int64_t sector) {
    return std::string(reinterpret_cast<const char*>(KeptSectorBytes(track, sector)),
                       DriveSectorBytes);
}

// Reads `sector` of a disk of `sectors` and says what came back.
struct Read {
    uint16_t Status = 0;
    int Error = -1;
    std::string Data;
};

Read ReadOf(Drive& drive, KeptTrack& track, int64_t sector, int64_t sectors) {
    Read read;
    read.Status = ReadKeptSector(drive, track, sector, sectors, read.Error);
    if (read.Status == 0) {
        read.Data = Bytes(track, sector);
    }
    return read;
}

TEST(TrackRead, EverySectorOfEveryTrackLandsInItsPlace) {
    // 40 sectors, 18 a track: two whole tracks and one of 4; one of 37: a last track of one.
    for (const int sectors : {40, 37}) {
        SCOPED_TRACE(sectors);
        TempDir dir;
        const std::string raw = MakeRawDisk(sectors);
        const std::string path = dir.File("disk.img"); // the drive keeps the pointer
        WriteFile(path, raw);
        Drive drive;
        DriveAttach(drive, path.c_str(), false);
        KeptTrack track;
        // In order, then against it, then back and forth between two tracks.
        std::vector<int> order;
        for (int k = 0; k < sectors; ++k) {
            order.push_back(k);
        }
        for (int k = sectors - 1; k >= 0; --k) {
            order.push_back(k);
        }
        for (int k : {3, 20, 4, 21, 36, 0}) {
            order.push_back(k);
        }
        for (const int k : order) {
            const Read read = ReadOf(drive, track, k, sectors);
            ASSERT_EQ(read.Status, 0) << "sector " << k;
            EXPECT_EQ(read.Error, 0) << "sector " << k;
            EXPECT_EQ(FirstDifference(read.Data, SectorOf(raw, k)), "") << "sector " << k;
            EXPECT_EQ(track.First, k / 18 * 18);
            EXPECT_EQ(track.Count, std::min(18, sectors - k / 18 * 18));
        }
        DriveDetach(drive);
    }
}

// A drive of 25 sectors holding the start of a disk of 40: the second track's request fails, so
// each of its sectors is read on its own; those the drive holds read, the rest fail without a
// reason the system named, as the end of a drive does. Sectors outside the disk are never asked.
TEST(TrackRead, ATrackTheDriveCannotGiveWholeIsReadSectorBySector) {
    TempDir dir;
    const std::string raw = MakeRawDisk(40);
    const std::string path = dir.File("disk.img");
    WriteFile(path, raw.substr(0, 25 * 512));
    Drive drive;
    DriveAttach(drive, path.c_str(), false);
    KeptTrack track;
    EXPECT_TRUE(ReadKeptTrack(drive, track, 5, 40));
    EXPECT_FALSE(ReadKeptTrack(drive, track, 30, 40));
    EXPECT_EQ(track.First, 18);
    EXPECT_EQ(track.Count, 18);
    for (int k = 18; k < 40; ++k) {
        const Read read = ReadOf(drive, track, k, 40);
        if (k < 25) {
            ASSERT_EQ(read.Status, 0) << "sector " << k;
            EXPECT_EQ(FirstDifference(read.Data, SectorOf(raw, k)), "") << "sector " << k;
        } else {
            EXPECT_EQ(read.Status, StatusSectorNotFound) << "sector " << k;
            EXPECT_EQ(read.Error, 0) << "sector " << k;
        }
    }
    // A track of one sector (the last of a disk of 37) is asked for as that sector's own read.
    ForgetKeptTrack(track);
    EXPECT_FALSE(ReadKeptTrack(drive, track, 36, 37));
    EXPECT_EQ(track.Count, 1);
    EXPECT_FALSE(KeptSectorAsksTheDrive(track, 36));
    EXPECT_EQ(ReadOf(drive, track, 36, 37).Status, StatusSectorNotFound);
    for (const int64_t outside : {int64_t{-1}, int64_t{40}, int64_t{1} << 40}) {
        const Read read = ReadOf(drive, track, outside, 40);
        EXPECT_EQ(read.Status, StatusSectorNotFound) << outside;
        EXPECT_EQ(read.Error, 0) << outside;
    }
    DriveDetach(drive);
}

// Once the file is cut to 10 sectors, only a sector not read before asks the drive and fails:
// the sectors of the whole track kept, and one read on its own, are answered as they were read.
// A retry asks the drive again, and is answered from then on.
TEST(TrackRead, WhatWasReadIsAnsweredFromTheTrackKept) {
    TempDir dir;
    const std::string raw = MakeRawDisk(40);
    const std::string path = dir.File("disk.img");
    WriteFile(path, raw.substr(0, 25 * 512));
    Drive drive;
    DriveAttach(drive, path.c_str(), false);
    KeptTrack track;
    ASSERT_EQ(ReadOf(drive, track, 0, 40).Status, 0);
    EXPECT_FALSE(KeptSectorAsksTheDrive(track, 17));
    EXPECT_TRUE(KeptSectorAsksTheDrive(track, 18));

    ASSERT_EQ(truncate(path.c_str(), 10 * 512), 0);
    for (int k : {17, 11, 0}) {
        const Read read = ReadOf(drive, track, k, 40);
        ASSERT_EQ(read.Status, 0) << "sector " << k;
        EXPECT_EQ(FirstDifference(read.Data, SectorOf(raw, k)), "") << "sector " << k;
    }
    // The second track's request fails now; sector 20 was never read on its own.
    EXPECT_NE(ReadOf(drive, track, 20, 40).Status, 0);
    EXPECT_FALSE(KeptSectorAsksTheDrive(track, 20));
    EXPECT_TRUE(KeptSectorAsksTheDrive(track, 21));

    WriteFile(path, raw);
    EXPECT_NE(ReadOf(drive, track, 20, 40).Status, 0) << "answered from its own read";
    int error = -1;
    ASSERT_EQ(RereadKeptSector(drive, track, 20, error), 0);
    EXPECT_EQ(error, 0);
    const Read again = ReadOf(drive, track, 20, 40);
    ASSERT_EQ(again.Status, 0);
    EXPECT_EQ(FirstDifference(again.Data, SectorOf(raw, 20)), "");
    EXPECT_NE(RereadKeptSector(drive, track, 3, error), 0) << "sector 3 is not in the track kept";

    ForgetKeptTrack(track);
    EXPECT_TRUE(KeptSectorAsksTheDrive(track, 20));
    DriveDetach(drive);
}

} // namespace
