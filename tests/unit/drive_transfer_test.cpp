// Sector transfers on the paths that stand for drives A: and B:: raw image files and loop devices,
// read-only and busy devices, paths that are no drive, and sectors a disk does not have. Each drive
// is read and written through openings of its own, kept for the whole case as a copy keeps them,
// and every case runs in a child of its own.
#include "platform/drive.h"
#include "platform/process.h"

#include "fixtures/disks.h"
#include "in_child.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace qivtest;

// The size of a sector in every transfer here, also for a disk whose boot sector claims another.
constexpr int Bytes = 512;

// The variables are set inside the child, so the test process and later cases keep their own
// environment. They are set before the body, because the first use of a drive asks for its path.
int WithDrives(const std::string& a, const std::string& b, const std::function<void()>& body) {
    return RunInChild([&] {
        setenv("QIV_DRIVE_A", a.c_str(), 1);
        // An empty b means there is no drive B:. The variable is then removed and not set to an
        // empty text, so that a value inherited from the caller's environment does not show
        // through.
        if (b.empty()) {
            unsetenv("QIV_DRIVE_B");
        } else {
            setenv("QIV_DRIVE_B", b.c_str(), 1);
        }
        body();
    });
}

// Index [drive][write]: the openings a copy keeps, attached to the drive's path at first use.
Drive Drives[2][2];

// Attaches on the first use only; a null Path marks an opening not yet attached. The cases call
// this inside their child alone, so each case begins with all four openings unattached. Reading
// and writing never share one.
Drive& DriveOf(uint8_t drive, bool write) {
    Drive& d = Drives[drive][write ? 1 : 0];
    if (d.Path == nullptr) {
        DriveAttach(d, DrivePath(drive), write);
    }
    return d;
}

// Reads one sector into the first place of the run and returns the status. The copy into the
// string is made even on failure, so the status has to be looked at before the bytes.
uint16_t ReadSector(uint8_t drive, int sector, std::string* into) {
    static SectorRun run;
    // The run is static and keeps the bytes of the last call. Without the filler, a read that
    // reports success but moves nothing could pass on old data.
    memset(run.Sectors[0], 0xCC, Bytes);
    const uint16_t status =
        ReadSectors(DriveOf(drive, false), static_cast<uint32_t>(sector), 1, run);
    if (into != nullptr) {
        into->assign(reinterpret_cast<const char*>(run.Sectors[0]), Bytes);
    }
    return status;
}

// bytes must hold at least 512 bytes, since the copy takes that many without looking at the
// length.
uint16_t WriteSector(uint8_t drive, int sector, const std::string& bytes) {
    static SectorRun run;
    memcpy(run.Sectors[0], bytes.data(), Bytes);
    return WriteSectors(DriveOf(drive, true), static_cast<uint32_t>(sector), 1, run);
}

uint16_t DriveCommit(uint8_t drive) {
    // Syncs the opening that wrote; the one for reading has nothing to bring to the disk.
    return DriveSync(DriveOf(drive, true));
}

// Gives fewer than 512 bytes where the disk ends inside the sector, so callers ask for whole
// sectors only.
std::string SectorOf(const std::string& disk, int sector) {
    return disk.substr(static_cast<size_t>(sector) * Bytes, Bytes);
}

void ReplaceSector(std::string& disk, int sector, const std::string& bytes) {
    // The length of the disk stays the same only if bytes is exactly one sector long.
    disk.replace(static_cast<size_t>(sector) * Bytes, Bytes, bytes);
}

off_t SizeOf(const std::string& path) {
    struct stat info;
    // -1 stands for a failed stat; it differs from the size of any file, even an empty one.
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

TEST(DriveTransfer, RawFilesReadEverySectorOfBothDrives) {
    TempDir dir;
    const std::string diskA = MakeRawDisk(20, 512, -1, 1);
    const std::string diskB = MakeRawDisk(12, 512, -1, 2);
    WriteFile(dir.File("a.img"), diskA);
    WriteFile(dir.File("b.img"), diskB);
    const int child = WithDrives(dir.File("a.img"), dir.File("b.img"), [&] {
        for (int s = 0; s < 20; ++s) {
            std::string got;
            // An ASSERT leaves only the body that runs in the child. The test itself goes on in
            // the parent and sees the failure through the child's result.
            ASSERT_EQ(ReadSector(0, s, &got), 0) << "A: sector " << s;
            EXPECT_EQ(FirstDifference(got, SectorOf(diskA, s)), "") << "A: sector " << s;
        }
        // Backwards, so that each read must go to the place its number names; a drive that just
        // read on from where it stood would fail here.
        for (int s = 11; s >= 0; --s) {
            std::string got;
            ASSERT_EQ(ReadSector(1, s, &got), 0) << "B: sector " << s;
            EXPECT_EQ(FirstDifference(got, SectorOf(diskB, s)), "") << "B: sector " << s;
        }
    });
    EXPECT_EQ(child, 0);
}

TEST(DriveTransfer, RawFileWriteLandsOnItsSectorOnly) {
    TempDir dir;
    std::string disk = MakeRawDisk(20);
    WriteFile(dir.File("a.img"), disk);
    // The first sector, one in the middle and the last of the 20.
    const int written[] = {0, 7, 19};
    const int child = WithDrives(dir.File("a.img"), "", [&] {
        for (int s : written) {
            EXPECT_EQ(WriteSector(0, s, SectorPattern(s, 99)), 0) << "sector " << s;
        }
        EXPECT_EQ(DriveCommit(0), 0);
        // The same sector numbers address the same sectors in both directions.
        for (int s : written) {
            std::string got;
            EXPECT_EQ(ReadSector(0, s, &got), 0);
            EXPECT_EQ(FirstDifference(got, SectorPattern(s, 99)), "") << "sector " << s;
        }
    });
    EXPECT_EQ(child, 0);
    // The same changes are made to the copy in memory, so the comparison of the whole file also
    // proves that the other 17 sectors are untouched.
    for (int s : written) {
        ReplaceSector(disk, s, SectorPattern(s, 99));
    }
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("a.img")), disk), "");
}

TEST(DriveTransfer, LoopDeviceReadAndWritten) {
    TempDir dir;
    std::string disk = MakeRawDisk(40, 512, -1, 3);
    WriteFile(dir.File("backing.img"), disk);
    std::string why;
    // Whether a loop device can be had depends on the system and the rights of the user, so a
    // failure here skips the test and does not fail it.
    auto loop = LoopDevice::Attach(dir.File("backing.img"), false, &why);
    if (!loop) {
        GTEST_SKIP() << why;
    }
    const int child = WithDrives(loop->Path(), "", [&] {
        for (int s = 0; s < 40; ++s) {
            std::string got;
            ASSERT_EQ(ReadSector(0, s, &got), 0) << "sector " << s;
            EXPECT_EQ(FirstDifference(got, SectorOf(disk, s)), "") << "sector " << s;
        }
        EXPECT_EQ(WriteSector(0, 3, SectorPattern(3, 77)), 0);
        // Sector 39 is the last of the 40, right at the edge that the two calls for sector 40 then
        // step over.
        EXPECT_EQ(WriteSector(0, 39, SectorPattern(39, 77)), 0);
        EXPECT_EQ(DriveCommit(0), 0);
        std::string got;
        EXPECT_EQ(ReadSector(0, 39, &got), 0);
        EXPECT_EQ(FirstDifference(got, SectorPattern(39, 77)), "");
        // Just past the end of the device: a block device answers with 0
        // bytes, or ENOSPC on a write; either is a sector the disk does not
        // have.
        EXPECT_EQ(ReadSector(0, 40, nullptr), StatusSectorNotFound);
        EXPECT_EQ(WriteSector(0, 40, SectorPattern(40, 77)), StatusSectorNotFound);
    });
    EXPECT_EQ(child, 0);
    // The device is let go before the file behind it is read, so the comparison is with what stays
    // in the file itself.
    loop.reset();
    ReplaceSector(disk, 3, SectorPattern(3, 77));
    ReplaceSector(disk, 39, SectorPattern(39, 77));
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("backing.img")), disk), "");
}

TEST(DriveTransfer, ReadOnlyLoopDeviceFailsEveryWriteAndStillReads) {
    TempDir dir;
    const std::string disk = MakeRawDisk(16, 512, -1, 4);
    WriteFile(dir.File("backing.img"), disk);
    std::string why;
    auto loop = LoopDevice::Attach(dir.File("backing.img"), true, &why);
    if (!loop) {
        GTEST_SKIP() << why;
    }
    const int child = WithDrives(loop->Path(), "", [&] {
        // Sector 5 comes twice: a write that has failed before must fail again with the same
        // status, also on an opening kept from the first attempt.
        for (int s : {0, 5, 15, 5}) {
            EXPECT_EQ(WriteSector(0, s, SectorPattern(s, 55)), StatusWriteProtected)
                << "sector " << s;
        }
        std::string got;
        // The read goes through its own opening, which the failed writes must leave usable.
        EXPECT_EQ(ReadSector(0, 5, &got), 0);
        EXPECT_EQ(FirstDifference(got, SectorOf(disk, 5)), "");
    });
    EXPECT_EQ(child, 0);
    loop.reset();
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("backing.img")), disk), "");
}

TEST(DriveTransfer, BusyBlockDeviceIsNeverWritten) {
    TempDir dir;
    const std::string disk = MakeRawDisk(16, 512, -1, 5);
    WriteFile(dir.File("backing.img"), disk);
    std::string why;
    auto loop = LoopDevice::Attach(dir.File("backing.img"), false, &why);
    if (!loop) {
        GTEST_SKIP() << why;
    }
    // An exclusive claim, as a mounted filesystem holds one.
    const int holder = open(loop->Path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(holder, 0) << strerror(errno);
    const int child = WithDrives(loop->Path(), "", [&] {
        // Three attempts, so that an opening refused at first does not get through on a later try.
        // Which status comes back is left open; it just must not be 0.
        for (int attempt = 0; attempt < 3; ++attempt) {
            EXPECT_NE(WriteSector(0, 2, SectorPattern(2, 66)), 0);
        }
        EXPECT_EQ(ReadSector(0, 2, nullptr), 0) << "reading needs no claim";
    });
    EXPECT_EQ(child, 0);
    // The claim has to last until the child is done, or its writes could find the device free.
    close(holder);
    loop.reset();
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("backing.img")), disk), "");
}

TEST(DriveTransfer, PathsThatAreNoDriveFailEveryTransfer) {
    TempDir dir;
    struct Case {
        const char* Name;
        std::string Path;
        uint16_t Status;
    };
    // The path that does not exist counts as a drive that is not ready, while something that
    // exists but is neither a regular file nor a block device is a general failure.
    const Case cases[] = {
        {"a path that does not exist", dir.File("no-such-floppy"), StatusNotReady},
        {"a directory", dir.Path(), StatusGeneralFailure},
        {"a character device", "/dev/null", StatusGeneralFailure},
    };
    for (const Case& c : cases) {
        const int child = WithDrives(c.Path, c.Path, [&] {
            // Both drives stand for the same path here, so the status must not depend on which one
            // is asked.
            for (uint8_t drive : {0, 1}) {
                EXPECT_EQ(ReadSector(drive, 0, nullptr), c.Status) << c.Name;
                EXPECT_EQ(WriteSector(drive, 0, SectorPattern(0)), c.Status) << c.Name;
            }
        });
        EXPECT_EQ(child, 0) << c.Name;
    }
    // The writes above went to this path too; an opening that creates files would have left one
    // behind.
    EXPECT_EQ(access(dir.File("no-such-floppy").c_str(), F_OK), -1) << "nothing may be created";
}

TEST(DriveTransfer, SectorsOutsideARegularFileFailAndItNeverGrows) {
    struct Case {
        const char* Name;
        // The length the file really gets, which need not be a whole number of sectors.
        size_t FileBytes;
        int Sector;
    };
    // Ten sectors are numbered 0 to 9, so 10 is the first one past the end. In the third case the
    // file has 5220 bytes and sector 10 would need 5120 to 5631: only 100 of its bytes exist, and
    // that counts as not found.
    const Case cases[] = {
        {"just past the end", 10 * Bytes, 10},
        {"far past the end", 10 * Bytes, 65535},
        {"partly inside", 10 * Bytes + 100, 10},
        {"an empty file", 0, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // 11 sectors are 5632 bytes, enough for the longest case of 5220.
        const std::string content = MakeRawDisk(11).substr(0, c.FileBytes);
        WriteFile(dir.File("a.img"), content);
        const int child = WithDrives(dir.File("a.img"), "", [&] {
            EXPECT_EQ(ReadSector(0, c.Sector, nullptr), StatusSectorNotFound) << c.Name;
            EXPECT_EQ(WriteSector(0, c.Sector, SectorPattern(c.Sector, 1)), StatusSectorNotFound)
                << c.Name;
            // The status is not looked at; the call makes sure that size and content are checked
            // after a sync as well.
            DriveCommit(0);
            // Sector 9 is whole only from 5120 bytes on, which leaves out the empty file.
            if (c.FileBytes >= 10 * Bytes) {
                std::string last;
                EXPECT_EQ(ReadSector(0, 9, &last), 0) << c.Name << ": the last whole";
                EXPECT_EQ(FirstDifference(last, SectorOf(content, 9)), "") << c.Name;
            }
        });
        EXPECT_EQ(child, 0) << c.Name;
        // A write of sector 10 that went through would have made the file 5632 bytes long.
        EXPECT_EQ(SizeOf(dir.File("a.img")), static_cast<off_t>(c.FileBytes)) << c.Name;
        EXPECT_EQ(FirstDifference(ReadFile(dir.File("a.img")), content), "") << c.Name;
    }
}

// The neighbours of the sector in the run stay as they were: a transfer that placed one byte
// more would show in them.
void ExpectOnlySectorTouched(uint8_t drive, int sector, const std::string& expected) {
    static SectorRun run;
    memset(&run, 0xCC, sizeof run);
    // A place in the middle of the run, so that there is a neighbour on both sides, 4 and 6, still
    // holding the 0xCC filler.
    constexpr uint32_t At = 5;
    ASSERT_EQ(ReadSectors(DriveOf(drive, false), static_cast<uint32_t>(sector), 1, run, At), 0);
    EXPECT_EQ(FirstDifference(std::string(reinterpret_cast<const char*>(run.Sectors[At]), Bytes),
                              expected),
              "");
    for (uint32_t other : {At - 1, At + 1}) {
        for (int i = 0; i < Bytes; ++i) {
            ASSERT_EQ(run.Sectors[other][i], 0xCC)
                << "sector " << other << " of the run, byte " << i;
        }
    }
}

TEST(DriveTransfer, NoTransferTouchesMoreThan512BytesASector) {
    TempDir dir;
    // A disk that claims 1024-byte sectors: its boot sector is read into 512 bytes all the same.
    const std::string disk = MakeRawDisk(8, 1024);
    WriteFile(dir.File("a.img"), disk);
    const int child = WithDrives(dir.File("a.img"), "", [&] {
        ExpectOnlySectorTouched(0, 0, SectorOf(disk, 0));
        ExpectOnlySectorTouched(0, 7, SectorOf(disk, 7));
    });
    EXPECT_EQ(child, 0);
    std::string why;
    // The same file once more as a block device, since a transfer may take another path there than
    // on a regular file. It is attached read-only, as nothing is written.
    auto loop = LoopDevice::Attach(dir.File("a.img"), true, &why);
    if (!loop) {
        GTEST_SKIP() << why;
    }
    const int loopChild = WithDrives(loop->Path(), "", [&] {
        ExpectOnlySectorTouched(0, 0, SectorOf(disk, 0));
        ExpectOnlySectorTouched(0, 7, SectorOf(disk, 7));
    });
    EXPECT_EQ(loopChild, 0);
}

TEST(DriveTransfer, ARequestThatDoesNotFitARunMovesNothing) {
    TempDir dir;
    const std::string disk = MakeRawDisk(80);
    WriteFile(dir.File("a.img"), disk);
    const int child = WithDrives(dir.File("a.img"), "", [&] {
        static SectorRun run;
        // Filled with one known value, so that any byte a refused read stores can be found, and
        // any byte a refused write lets through shows up in the file.
        memset(&run, 0x11, sizeof run);
        struct Request {
            uint32_t Count;
            uint32_t At;
        };
        // A run has 64 places, 0 to 63. The requests are: no sector at all, one more than fit, two
        // from the last place on, which would end at 65, and one that starts behind the last
        // place.
        for (const Request r : {Request{0, 0}, Request{65, 0}, Request{2, 63}, Request{1, 64}}) {
            EXPECT_NE(WriteSectors(DriveOf(0, true), 0, r.Count, run, r.At), 0) << r.Count;
            EXPECT_NE(ReadSectors(DriveOf(0, false), 0, r.Count, run, r.At), 0) << r.Count;
        }
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&run);
        // Counts over the whole run, not just the places asked for, so a stray byte anywhere in it
        // is noticed.
        EXPECT_EQ(std::count(bytes, bytes + sizeof run, 0x11), static_cast<long>(sizeof run))
            << "a refused read left bytes in the run";
        // A whole track, and a run of all 64.
        ASSERT_EQ(ReadSectors(DriveOf(0, false), 3, 18, run), 0);
        EXPECT_EQ(FirstDifference(std::string(reinterpret_cast<char*>(run.Sectors[0]), 18 * Bytes),
                                  disk.substr(3 * Bytes, 18 * Bytes)),
                  "");
        // Sectors 16 to 79: the largest run there is, ending exactly with the last of the 80
        // sectors.
        ASSERT_EQ(ReadSectors(DriveOf(0, false), 16, 64, run), 0);
        EXPECT_EQ(FirstDifference(std::string(reinterpret_cast<char*>(run.Sectors[0]), 64 * Bytes),
                                  disk.substr(16 * Bytes, 64 * Bytes)),
                  "");
    });
    EXPECT_EQ(child, 0);
    // The refused writes were aimed at sector 0 with 0x11 in every byte, so even a part of one
    // would show here.
    EXPECT_EQ(FirstDifference(ReadFile(dir.File("a.img")), disk), "");
}

} // namespace
