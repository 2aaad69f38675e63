#include "platform/drives.h"

#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr int DriveCount = 2;
constexpr unsigned LoopMajor = 7;
constexpr unsigned FloppyMajor = 2;

// Index [drive][write].
DriveChannel Channels[DriveCount][2];

// O_DIRECT needs an aligned buffer; the caller's sectors are copied through it.
alignas(4096) uint8_t AlignedSectors[DriveRequestSectors * DriveSectorBytes];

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

uint16_t Fail(DriveChannel& channel, int error, bool write) {
    channel.Error = error;
    return StatusOfErrno(error, write);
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

// The file behind loop device `fd`, as the device and inode the kernel keeps for it.
bool LoopBacking(int fd, dev_t& device, ino_t& inode) {
    struct loop_info64 info = {};
    if (ioctl(fd, LOOP_GET_STATUS64, &info) != 0) {
        return false;
    }
    // The kernel's own encoding of a device number, taken apart as it does.
    const uint64_t encoded = info.lo_device;
    const unsigned major = static_cast<unsigned>((encoded & 0xfff00) >> 8);
    const unsigned minor = static_cast<unsigned>((encoded & 0xff) | ((encoded >> 12) & 0xfff00));
    device = makedev(major, minor);
    inode = static_cast<ino_t>(info.lo_inode);
    return true;
}

bool IsLoopDevice(const struct stat& info) {
    return S_ISBLK(info.st_mode) && major(info.st_rdev) == LoopMajor;
}

bool LoopBackingOfPath(const char* path, dev_t& device, ino_t& inode) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    const bool known = LoopBacking(fd, device, inode);
    close(fd);
    return known;
}

bool SameFile(const struct stat& info, dev_t device, ino_t inode) {
    return info.st_dev == device && info.st_ino == inode;
}

// Whether some loop device reads and writes the file `info`: writing it then would change a disk
// that someone may have mounted.
bool BacksALoopDevice(const struct stat& info) {
    const int directory = open("/sys/block", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        return false;
    }
    static char entries[16384];
    bool backs = false;
    for (;;) {
        const long got = syscall(SYS_getdents64, directory, entries, sizeof entries);
        if (got <= 0) {
            break;
        }
        for (long at = 0; at < got && !backs;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            if (strncmp(entry->d_name, "loop", 4) != 0) {
                continue;
            }
            char path[300];
            snprintf(path, sizeof path, "/dev/%s", entry->d_name);
            dev_t device = 0;
            ino_t inode = 0;
            if (LoopBackingOfPath(path, device, inode)) {
                backs = SameFile(info, device, inode);
                continue;
            }
            // Without the device node, the kernel still names the file it reads.
            snprintf(path, sizeof path, "/sys/block/%s/loop/backing_file", entry->d_name);
            const int named = open(path, O_RDONLY | O_CLOEXEC);
            if (named < 0) {
                continue;
            }
            static char backing[4097];
            const ssize_t length = read(named, backing, sizeof backing - 1);
            close(named);
            if (length > 0) {
                backing[backing[length - 1] == '\n' ? length - 1 : length] = '\0';
                struct stat file;
                backs = stat(backing, &file) == 0 && SameFile(info, file.st_dev, file.st_ino);
            }
        }
        if (backs) {
            break;
        }
    }
    close(directory);
    return backs;
}

// A regular file is written only by this program while it runs: another writer's lock, of either
// kind, or a loop device over the file, refuses the write.
int LockForWriting(int fd, const struct stat& info) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        return (errno == EAGAIN || errno == EACCES) ? EBUSY : errno;
    }
    return BacksALoopDevice(info) ? EBUSY : 0;
}

// Contract: the number of bytes really moved, or -1 with errno set. Fewer than `length` with
// errno 0 means the end of the medium was reached.
ssize_t MoveBytes(int fd, off_t offset, size_t length, bool write) {
    size_t done = 0;
    while (done < length) {
        const off_t at = offset + static_cast<off_t>(done);
        const ssize_t n = write ? pwrite(fd, AlignedSectors + done, length - done, at)
                                : pread(fd, AlignedSectors + done, length - done, at);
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

// Opens with or without O_DIRECT; `direct` says which it got.
int OpenDevice(const char* path, int flags, bool& direct) {
    int fd = OpenRetrying(path, direct ? flags | O_DIRECT : flags);
    if (fd < 0 && direct && errno == EINVAL) {
        direct = false;
        fd = OpenRetrying(path, flags);
    }
    return fd;
}

} // namespace

uint16_t DriveOpen(DriveChannel& channel, const char* path, bool write) {
    DriveClose(channel);
    channel.Path = path;
    channel.Error = 0;
    struct stat before;
    if (stat(path, &before) != 0) {
        return Fail(channel, errno, write);
    }
    const bool block = S_ISBLK(before.st_mode);
    if (!block && !S_ISREG(before.st_mode)) {
        return Fail(channel, S_ISDIR(before.st_mode) ? EISDIR : ENOTBLK, write);
    }
    int flags = write ? O_WRONLY : O_RDONLY;
    bool direct = block && !channel.DirectRefused;
    if (block && write) {
        flags |= O_EXCL | O_DSYNC;
    }
    const int fd = OpenDevice(path, flags, direct);
    if (fd < 0) {
        return Fail(channel, errno, write);
    }
    if (block && !direct) {
        channel.DirectRefused = true;
    }
    struct stat after;
    if (fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
        (after.st_mode & S_IFMT) != (before.st_mode & S_IFMT)) {
        close(fd);
        channel.Error = 0;
        return StatusGeneralFailure;
    }
    if (!block && write) {
        const int refused = LockForWriting(fd, after);
        if (refused != 0) {
            close(fd);
            return Fail(channel, refused, write);
        }
    }
    int64_t size = static_cast<int64_t>(after.st_size);
    if (block) {
        uint64_t bytes = 0;
        size = ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? static_cast<int64_t>(bytes) : 0;
    }
    channel.Fd = fd;
    channel.Regular = !block;
    channel.Direct = direct;
    channel.Write = write;
    channel.Size = size;
    return 0;
}

uint16_t DriveMove(DriveChannel& channel, uint32_t first, uint32_t count, uint8_t* bytes,
                   bool write) {
    if (channel.Fd < 0 || count == 0 || count > DriveRequestSectors || write != channel.Write) {
        return StatusGeneralFailure;
    }
    const off_t offset = static_cast<off_t>(first) * DriveSectorBytes;
    const size_t length = static_cast<size_t>(count) * DriveSectorBytes;
    if (channel.Regular && offset + static_cast<off_t>(length) > channel.Size) {
        return StatusSectorNotFound;
    }
    if (write) {
        memcpy(AlignedSectors, bytes, length);
    }
    ssize_t moved = MoveBytes(channel.Fd, offset, length, write);
    if (moved < 0 && errno == EINVAL && channel.Direct) {
        // The device takes O_DIRECT at open but not for 512-byte transfers (larger logical
        // sectors): from now on it is used without it.
        channel.DirectRefused = true;
        const uint16_t status = DriveOpen(channel, channel.Path, write);
        if (status != 0) {
            return status;
        }
        moved = MoveBytes(channel.Fd, offset, length, write);
    }
    if (moved < 0) {
        return Fail(channel, errno, write);
    }
    if (moved < static_cast<ssize_t>(length)) {
        channel.Error = 0;
        return StatusSectorNotFound;
    }
    if (!write) {
        memcpy(bytes, AlignedSectors, length);
    }
    channel.Error = 0;
    return 0;
}

uint16_t DriveSync(DriveChannel& channel) {
    if (channel.Fd < 0) {
        return StatusNotReady;
    }
    if (!channel.Regular) {
        return 0; // written synchronously already
    }
    while (fdatasync(channel.Fd) != 0) {
        if (errno != EINTR) {
            return Fail(channel, errno, true);
        }
    }
    return 0;
}

void DriveClose(DriveChannel& channel) {
    if (channel.Fd >= 0) {
        close(channel.Fd);
    }
    DriveChannel closed;
    closed.Path = channel.Path;
    closed.Error = channel.Error;
    closed.DirectRefused = channel.DirectRefused;
    channel = closed;
}

const char* DriveErrorText(const DriveChannel& channel) {
    return channel.Error != 0 ? strerror(channel.Error) : nullptr;
}

bool DriveIsFloppy(const DriveChannel& channel) {
    struct stat info;
    return channel.Fd >= 0 && fstat(channel.Fd, &info) == 0 && S_ISBLK(info.st_mode) &&
           major(info.st_rdev) == FloppyMajor;
}

// The floppy driver takes its buffer and controller commands only from a descriptor that may
// write; access mode 3 gives that without read or write access, so that neither a read-only
// channel nor a write-protected disk stands in the way, and O_NONBLOCK waits for no disk.
static int FloppyControl(const DriveChannel& channel, unsigned long command, long argument) {
    const int fd = open(channel.Path, O_ACCMODE | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    const int error = ioctl(fd, command, argument) == 0 ? 0 : errno;
    close(fd);
    return error;
}

uint16_t DriveFlushBuffer(DriveChannel& channel) {
    if (channel.Fd < 0) {
        return StatusNotReady;
    }
    if (!DriveIsFloppy(channel)) {
        return 0;
    }
    const int error = FloppyControl(channel, FDFLUSH, 0);
    if (error != 0) {
        return Fail(channel, error, channel.Write);
    }
    // The driver takes the flush for a disk change, which a descriptor opened before it may
    // answer with EIO: the reads go on through a new one.
    return DriveOpen(channel, channel.Path, channel.Write);
}

uint16_t DriveReset(DriveChannel& channel) {
    if (channel.Fd < 0) {
        return StatusNotReady;
    }
    if (!DriveIsFloppy(channel)) {
        return 0;
    }
    const int error = FloppyControl(channel, FDRESET, FD_RESET_ALWAYS);
    if (error != 0) {
        return Fail(channel, error, channel.Write);
    }
    return DriveFlushBuffer(channel);
}

uint16_t DriveReadErrorPolicy(DriveChannel& channel, DriveErrorPolicy& policy) {
    if (channel.Fd < 0) {
        return StatusNotReady;
    }
    if (!DriveIsFloppy(channel)) {
        channel.Error = 0;
        return StatusUnknownUnit;
    }
    struct floppy_max_errors now = {};
    if (ioctl(channel.Fd, FDGETMAXERRS, &now) != 0) {
        return Fail(channel, errno, channel.Write);
    }
    policy = {now.abort, now.read_track, now.reset, now.recal, now.reporting};
    return 0;
}

DriveErrorPolicy SingleAttemptPolicy(const DriveErrorPolicy& current) {
    DriveErrorPolicy single = current;
    single.Abort = 0;
    // The driver goes on with the rest of a request after a piece of it failed (an O_DIRECT
    // request is a piece a page), counting on from the failures before: the thresholds must lie
    // beyond the most pieces a request can have.
    single.Reset = std::max(current.Reset, DriveRequestSectors);
    single.Recal = std::max(current.Recal, DriveRequestSectors);
    return single;
}

namespace {

// The replaced policy and the descriptor that restores it, -1 while none is replaced; a signal
// handler may restore it at any moment.
volatile sig_atomic_t HeldPolicyFd = -1;
struct floppy_max_errors HeldPolicy = {};

} // namespace

uint16_t DriveReplaceErrorPolicy(DriveChannel& channel, const DriveErrorPolicy& policy,
                                 const DriveErrorPolicy& restore) {
    if (channel.Fd < 0) {
        return StatusNotReady;
    }
    if (!DriveIsFloppy(channel) || HeldPolicyFd >= 0) {
        channel.Error = 0;
        return StatusUnknownUnit;
    }
    const int fd = open(channel.Path, O_ACCMODE | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return Fail(channel, errno, false);
    }
    // Held before it is set: a signal in between puts back what is there already.
    HeldPolicy = {restore.Abort, restore.ReadTrack, restore.Reset, restore.Recal,
                  restore.Reporting};
    HeldPolicyFd = fd;
    struct floppy_max_errors wanted = {policy.Abort, policy.ReadTrack, policy.Reset, policy.Recal,
                                       policy.Reporting};
    if (ioctl(fd, FDSETMAXERRS, &wanted) != 0) {
        const int error = errno;
        HeldPolicyFd = -1;
        close(fd);
        return Fail(channel, error, false);
    }
    return 0;
}

void DriveRestoreErrorPolicy() {
    const int fd = HeldPolicyFd;
    if (fd < 0) {
        return;
    }
    // Released first: a signal from here on finds nothing to restore, and this call restores it.
    HeldPolicyFd = -1;
    while (ioctl(fd, FDSETMAXERRS, &HeldPolicy) != 0 && errno == EINTR) {
    }
    close(fd);
}

const char* DrivePath(uint8_t drive) {
    const char* value = EnvironmentValue(drive == 0 ? "QIV_DRIVE_A" : "QIV_DRIVE_B");
    if (value != nullptr && value[0] != '\0') {
        return value;
    }
    return drive == 0 ? "/dev/fd0" : "/dev/fd1";
}

uint16_t DriveTransfer(uint8_t drive, uint32_t first, uint32_t count, uint8_t* bytes, bool write) {
    if (drive >= DriveCount) {
        return StatusUnknownUnit;
    }
    DriveChannel& channel = Channels[drive][write ? 1 : 0];
    if (channel.Fd < 0) {
        const uint16_t status = DriveOpen(channel, DrivePath(drive), write);
        if (status != 0) {
            return status;
        }
    }
    const uint16_t status = DriveMove(channel, first, count, bytes, write);
    if (status != 0 && channel.Error != 0 && channel.Error != EIO) {
        DriveClose(channel); // the medium may have gone: the next attempt opens the drive again
    }
    return status;
}

uint16_t DriveCommit(uint8_t drive) {
    if (drive >= DriveCount) {
        return StatusUnknownUnit;
    }
    return DriveSync(Channels[drive][1]);
}

const char* DriveFailureText(uint8_t drive) {
    return drive < DriveCount ? DriveErrorText(Channels[drive][0]) : nullptr;
}

bool DriveSizeKnown(uint8_t drive, int64_t& bytes) {
    if (drive >= DriveCount || Channels[drive][0].Fd < 0 || Channels[drive][0].Size <= 0) {
        return false;
    }
    bytes = Channels[drive][0].Size;
    return true;
}

bool SameMedium(const char* name, const char* path) {
    struct stat a;
    struct stat b;
    if (stat(name, &a) != 0 || stat(path, &b) != 0) {
        return false;
    }
    if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
        return true;
    }
    if (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode) && a.st_rdev == b.st_rdev) {
        return true;
    }
    dev_t device = 0;
    ino_t inode = 0;
    if (IsLoopDevice(a) && LoopBackingOfPath(name, device, inode) && SameFile(b, device, inode)) {
        return true;
    }
    return IsLoopDevice(b) && LoopBackingOfPath(path, device, inode) && SameFile(a, device, inode);
}
