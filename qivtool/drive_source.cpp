#include "qivtool/drive_source.h"

#include "qivtool/complain.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int SectorBytes = 512;

// O_DIRECT wants a buffer aligned to the device's logical block.
alignas(4096) uint8_t AlignedSector[4096];

int OpenReadOnly(const char* name, bool direct) {
    for (;;) {
        const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | (direct ? O_DIRECT : 0));
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

// Contract: bytes moved into AlignedSector, or -1 with errno set.
ssize_t ReadSectorAt(int fd, off_t offset) {
    int done = 0;
    while (done < SectorBytes) {
        const ssize_t n =
            pread(fd, AlignedSector + done, static_cast<size_t>(SectorBytes - done), offset + done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<int>(n);
    }
    return done;
}

} // namespace

bool OpenDriveSource(const char* name, DriveSource& drive) {
    drive = DriveSource{};
    drive.Name = name;
    struct stat info;
    if (stat(name, &info) != 0) {
        ComplainErrno(name, errno);
        return false;
    }
    const bool block = S_ISBLK(info.st_mode);
    if (!block && !S_ISREG(info.st_mode)) {
        Complain(name, "neither a block device nor a regular file");
        return false;
    }
    if (block) {
        drive.Fd = OpenReadOnly(name, true);
        drive.Direct = drive.Fd >= 0;
    }
    if (drive.Fd < 0) {
        drive.Fd = OpenReadOnly(name, false);
    }
    if (drive.Fd < 0) {
        ComplainErrno(name, errno);
        return false;
    }
    const off_t end = lseek(drive.Fd, 0, SEEK_END);
    drive.Length = end > 0 ? static_cast<int64_t>(end) : 0;
    return true;
}

void CloseDriveSource(DriveSource& drive) {
    if (drive.Fd >= 0) {
        close(drive.Fd);
    }
    drive.Fd = -1;
}

SectorRead ReadDriveSector(DriveSource& drive, int64_t sector, uint8_t (&bytes)[512], int& error) {
    const off_t offset = static_cast<off_t>(sector) * SectorBytes;
    ssize_t moved = ReadSectorAt(drive.Fd, offset);
    if (moved < 0 && errno == EINVAL && drive.Direct) {
        // The device opens with O_DIRECT but refuses 512-byte transfers (larger logical
        // blocks): it is read through the page cache from now on.
        const int fd = OpenReadOnly(drive.Name, false);
        if (fd < 0) {
            error = errno;
            return SectorRead::Failed;
        }
        close(drive.Fd);
        drive.Fd = fd;
        drive.Direct = false;
        moved = ReadSectorAt(drive.Fd, offset);
    }
    if (moved < 0) {
        error = errno;
        return SectorRead::Failed;
    }
    if (moved < SectorBytes) {
        return SectorRead::PastEnd;
    }
    memcpy(bytes, AlignedSector, SectorBytes);
    return SectorRead::Read;
}
