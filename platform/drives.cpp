#include "platform/drives.h"

#include "platform/process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int DriveCount = 2;

struct DriveChannel {
    int Fd = -1;          // -1 while closed; reopened at the next transfer
    bool Regular = false; // a regular file: range-checked against Size, synced by DriveCommit
    bool Direct = false;  // opened with O_DIRECT
    int64_t Size = 0;     // bytes of a regular file, fixed: it never grows or shrinks
};

// Index [drive][write]: reads and writes have channels of their own, so that a read-only medium
// still reads.
DriveChannel Channels[DriveCount][2];
// Devices that refused O_DIRECT are afterwards used with synchronous buffered I/O.
bool DirectRefused[DriveCount] = {false, false};

// O_DIRECT needs an aligned buffer; the caller's 512 bytes are copied through it.
alignas(4096) uint8_t AlignedSector[4096];

uint16_t StatusOfErrno(int error, bool write) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENOMEDIUM:
    case ENODEV:
        return StatusNotReady;
    case EROFS:
    case EACCES:
    case EPERM:
        return write ? StatusWriteProtected : StatusGeneralFailure;
    case ENOSPC:
        return StatusSectorNotFound;
    case EIO:
        return StatusDataError;
    default:
        return StatusGeneralFailure;
    }
}

void CloseChannel(DriveChannel& channel) {
    if (channel.Fd >= 0) {
        close(channel.Fd);
    }
    channel = DriveChannel{};
}

int OpenRetrying(const char* path, int flags) {
    // The floppy driver answers the first open after a disk change with ENXIO as well.
    int enxioRetries = 1;
    for (;;) {
        const int fd = open(path, flags | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            return fd;
        }
        if (errno == EINTR || (errno == ENXIO && enxioRetries-- > 0)) {
            continue;
        }
        return -1;
    }
}

// Contract: 0 with the channel open, or the status of the failed open. A block device is opened
// exclusively for writing, so a mounted or busy device is never written; the inode opened must be
// the one examined.
uint16_t OpenChannel(uint8_t drive, bool write) {
    DriveChannel& channel = Channels[drive][write ? 1 : 0];
    const char* path = DrivePath(drive);
    struct stat before;
    if (stat(path, &before) != 0) {
        return StatusOfErrno(errno, write);
    }
    const bool block = S_ISBLK(before.st_mode);
    if (!block && !S_ISREG(before.st_mode)) {
        return StatusGeneralFailure;
    }
    int flags = write ? O_WRONLY : O_RDONLY;
    bool direct = false;
    if (block) {
        if (write) {
            flags |= O_EXCL | O_DSYNC;
        }
        if (!DirectRefused[drive]) {
            flags |= O_DIRECT;
            direct = true;
        }
    }
    int fd = OpenRetrying(path, flags);
    if (fd < 0 && direct && errno == EINVAL) {
        DirectRefused[drive] = true;
        direct = false;
        fd = OpenRetrying(path, flags & ~O_DIRECT);
    }
    if (fd < 0) {
        return StatusOfErrno(errno, write);
    }
    struct stat after;
    if (fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
        (after.st_mode & S_IFMT) != (before.st_mode & S_IFMT)) {
        close(fd);
        return StatusGeneralFailure;
    }
    channel.Fd = fd;
    channel.Regular = !block;
    channel.Direct = direct;
    channel.Size = block ? 0 : static_cast<int64_t>(after.st_size);
    return 0;
}

// Contract: the number of bytes really moved, or -1 with errno set. Fewer than 512 with errno 0
// means the end of the medium was reached.
ssize_t MoveSector(int fd, off_t offset, bool write) {
    size_t done = 0;
    while (done < DriveSectorBytes) {
        const ssize_t n = write ? pwrite(fd, AlignedSector + done, DriveSectorBytes - done,
                                         offset + static_cast<off_t>(done))
                                : pread(fd, AlignedSector + done, DriveSectorBytes - done,
                                        offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            errno = 0;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

const char* DrivePath(uint8_t drive) {
    const char* value = EnvironmentValue(drive == 0 ? "QIV_DRIVE_A" : "QIV_DRIVE_B");
    if (value != nullptr && value[0] != '\0') {
        return value;
    }
    return drive == 0 ? "/dev/fd0" : "/dev/fd1";
}

uint16_t DriveTransfer(uint8_t drive, uint16_t sector, uint8_t* bytes, bool write) {
    if (drive >= DriveCount) {
        return StatusUnknownUnit;
    }
    DriveChannel& channel = Channels[drive][write ? 1 : 0];
    if (channel.Fd < 0) {
        const uint16_t status = OpenChannel(drive, write);
        if (status != 0) {
            return status;
        }
    }
    const off_t offset = static_cast<off_t>(sector) * DriveSectorBytes;
    if (channel.Regular && offset + DriveSectorBytes > channel.Size) {
        return StatusSectorNotFound;
    }
    if (write) {
        memcpy(AlignedSector, bytes, DriveSectorBytes);
    }
    ssize_t moved = MoveSector(channel.Fd, offset, write);
    if (moved < 0 && errno == EINVAL && channel.Direct) {
        // The device takes O_DIRECT at open but not for 512-byte transfers (larger logical
        // sectors): from now on it is used without it.
        DirectRefused[drive] = true;
        CloseChannel(channel);
        const uint16_t status = OpenChannel(drive, write);
        if (status != 0) {
            return status;
        }
        moved = MoveSector(channel.Fd, offset, write);
    }
    if (moved < 0) {
        const int error = errno;
        if (error != EIO) {
            // The medium may have gone: the next attempt opens the drive again.
            CloseChannel(channel);
        }
        return StatusOfErrno(error, write);
    }
    if (moved < static_cast<ssize_t>(DriveSectorBytes)) {
        return StatusSectorNotFound;
    }
    if (!write) {
        memcpy(bytes, AlignedSector, DriveSectorBytes);
    }
    return 0;
}

uint16_t DriveCommit(uint8_t drive) {
    if (drive >= DriveCount) {
        return StatusUnknownUnit;
    }
    DriveChannel& channel = Channels[drive][1];
    if (channel.Fd < 0) {
        return StatusNotReady;
    }
    if (!channel.Regular) {
        return 0; // written synchronously already
    }
    while (fdatasync(channel.Fd) != 0) {
        if (errno != EINTR) {
            return StatusOfErrno(errno, true);
        }
    }
    return 0;
}
