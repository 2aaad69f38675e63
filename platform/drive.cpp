// The one implementation of drive access on Linux: open, claim, read, write, sync (drive.h).
#include "platform/drive.h"

#include "platform/io_loops.h"
#include "platform/medium.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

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

uint16_t Fail(Drive& drive, int error) {
    drive.Error = error;
    return StatusOfErrno(error, drive.Write);
}

int OpenRetrying(const char* path, int flags) {
    // The floppy driver answers the first open after a disk change with ENXIO as well.
    int enxioRetries = 1;
    for (;;) {
        const int fd = OpenRetryingEintr(path, flags | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 || errno != ENXIO || enxioRetries-- == 0) {
            return fd;
        }
    }
}

// A regular file is written only by this program while it runs: the claim its copy holds keeps
// out every other holder of a whole-file lock; a record lock of another program, or a loop device
// over the file, refuses the write as well.
int LockForWriting(int fd, const char* path) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &whole) != 0) {
        return (errno == EAGAIN || errno == EACCES) ? EBUSY : errno;
    }
    return BacksALoopDevice(path) ? EBUSY : 0;
}

// A block device that refuses to be written (at the open or at the write, as kernels differ) says
// EPERM or EACCES whether it is read-only (losetup -r, a write-protected card) or the process may
// not write it: the device's own flag tells which, read through `fd` or, with -1, a descriptor
// of its own.
int WhyNotWritable(const char* path, int fd, int error) {
    if (error != EPERM && error != EACCES) {
        return error;
    }
    const int own =
        fd >= 0 ? -1 : OpenRetryingEintr(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    int readOnly = 0;
    const bool known = ioctl(fd >= 0 ? fd : own, BLKROGET, &readOnly) == 0;
    if (own >= 0) {
        close(own);
    }
    return known && readOnly != 0 ? EROFS : error;
}

// After the floppy driver refused to open `path` (ENXIO): true when a disk is in the drive all the
// same, as its disk-change line says once the driver has looked (it stays set while the drive is
// empty). The driver then found no format it knows in which the disk's first sector reads.
bool FloppyHoldsADisk(const char* path) {
    const int fd = OpenRetryingEintr(path, O_ACCMODE | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct floppy_drive_struct state = {};
    const bool polled = ioctl(fd, FDPOLLDRVSTAT, &state) == 0;
    close(fd);
    return polled && (state.flags & FD_DISK_CHANGED) == 0;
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

uint16_t OpenAttached(Drive& drive) {
    drive.Error = 0;
    drive.NoFormatFound = false;
    struct stat before;
    if (stat(drive.Path, &before) != 0) {
        return Fail(drive, errno);
    }
    const bool block = S_ISBLK(before.st_mode);
    if (!block && !S_ISREG(before.st_mode)) {
        return Fail(drive, S_ISDIR(before.st_mode) ? EISDIR : ENOTBLK);
    }
    int flags = drive.Write ? O_WRONLY : O_RDONLY;
    bool direct = block && !drive.DirectRefused;
    if (block && drive.Write) {
        flags |= O_EXCL | O_DSYNC;
    }
    const int fd = OpenDevice(drive.Path, flags, direct);
    if (fd < 0) {
        const int error = errno;
        drive.NoFormatFound = error == ENXIO && block &&
                              major(before.st_rdev) == FloppyDriverMajor &&
                              FloppyHoldsADisk(drive.Path);
        return Fail(drive, block && drive.Write ? WhyNotWritable(drive.Path, -1, error) : error);
    }
    if (block && !direct) {
        drive.DirectRefused = true;
    }
    // The file opened must be the one examined: no name swapped in between.
    struct stat after;
    if (fstat(fd, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino ||
        (after.st_mode & S_IFMT) != (before.st_mode & S_IFMT)) {
        close(fd);
        drive.Error = 0;
        return StatusGeneralFailure;
    }
    if (drive.Write) {
        const int refused =
            block ? HoldOtherLoopDevices(fd, drive.Others) : LockForWriting(fd, drive.Path);
        if (refused != 0) {
            close(fd);
            return Fail(drive, refused);
        }
    }
    int64_t size = static_cast<int64_t>(after.st_size);
    if (block) {
        uint64_t bytes = 0;
        size = ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? static_cast<int64_t>(bytes) : 0;
    }
    drive.Fd = fd;
    drive.Regular = !block;
    drive.Direct = direct;
    drive.Floppy = block && major(after.st_rdev) == FloppyDriverMajor;
    drive.Size = size;
    return 0;
}

uint16_t OpenIfClosed(Drive& drive) {
    return drive.Fd < 0 ? OpenAttached(drive) : 0;
}

uint16_t Move(Drive& drive, uint32_t first, uint32_t count, uint8_t* bytes, bool write) {
    const uint16_t opened = OpenIfClosed(drive);
    if (opened != 0) {
        return opened;
    }
    const int64_t offset = static_cast<int64_t>(first) * DriveSectorBytes;
    const size_t length = static_cast<size_t>(count) * DriveSectorBytes;
    if (drive.Regular && offset + static_cast<int64_t>(length) > drive.Size) {
        drive.Error = 0;
        return StatusSectorNotFound;
    }
    size_t moved = 0;
    int error = write ? WriteFully(drive.Fd, offset, bytes, length, moved)
                      : ReadFully(drive.Fd, offset, bytes, length, moved);
    if (error == EINVAL && drive.Direct) {
        // The device takes O_DIRECT at open but not for 512-byte transfers (larger logical
        // sectors): from now on it is used without it.
        drive.DirectRefused = true;
        DriveClose(drive);
        const uint16_t status = OpenAttached(drive);
        if (status != 0) {
            return status;
        }
        error = write ? WriteFully(drive.Fd, offset, bytes, length, moved)
                      : ReadFully(drive.Fd, offset, bytes, length, moved);
    }
    if (error != 0 && write && !drive.Regular) {
        error = WhyNotWritable(drive.Path, drive.Fd, error);
    }
    if (error != 0) {
        const uint16_t status = Fail(drive, error);
        if (error != EIO) {
            DriveClose(drive); // the medium may have gone: the next request opens the drive again
        }
        return status;
    }
    drive.Error = 0;
    return moved < length ? StatusSectorNotFound : 0;
}

bool FitsRun(uint32_t count, uint32_t at) {
    return count >= 1 && count <= DriveRunSectors && at <= DriveRunSectors - count;
}

int FloppyControl(const Drive& drive, unsigned long command, long argument) {
    const int fd = FloppyControlDescriptor(drive.Path);
    if (fd < 0) {
        return errno;
    }
    const int error = ioctl(fd, command, argument) == 0 ? 0 : errno;
    close(fd);
    return error;
}

} // namespace

int FloppyControlDescriptor(const char* path) {
    // Access mode 3 gives what the driver asks without read or write access, so that neither a
    // read-only drive nor a write-protected disk stands in the way; O_NONBLOCK waits for no disk.
    return OpenRetryingEintr(path, O_ACCMODE | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

void DriveAttach(Drive& drive, const char* path, bool write) {
    DriveDetach(drive);
    drive = Drive{};
    drive.Path = path;
    drive.Write = write;
}

bool DriveClaim(Drive& drive) {
    if (drive.Claim.Held) {
        return true;
    }
    if (!ClaimMedium(drive.Claim, drive.Path, drive.Write, drive.HeldBy)) {
        drive.Error = EBUSY;
        return false;
    }
    return true;
}

uint16_t DriveOpen(Drive& drive) {
    return OpenIfClosed(drive);
}

uint16_t ReadSectors(Drive& drive, uint32_t first, uint32_t count, SectorRun& run, uint32_t at) {
    if (drive.Write || !FitsRun(count, at)) {
        return StatusGeneralFailure;
    }
    return Move(drive, first, count, run.Sectors[at], false);
}

uint16_t WriteSectors(Drive& drive, uint32_t first, uint32_t count, const SectorRun& run,
                      uint32_t at) {
    if (!drive.Write || !FitsRun(count, at)) {
        return StatusGeneralFailure;
    }
    // The system only reads from the buffer of a write.
    return Move(drive, first, count, const_cast<uint8_t*>(run.Sectors[at]), true);
}

uint16_t DriveSync(Drive& drive) {
    if (drive.Fd < 0) {
        return StatusNotReady;
    }
    if (!drive.Regular) {
        return 0; // written synchronously already
    }
    const int error = SyncDescriptor(drive.Fd, false);
    return error == 0 ? 0 : Fail(drive, error);
}

void DriveClose(Drive& drive) {
    if (drive.Fd >= 0) {
        close(drive.Fd);
    }
    ReleaseOtherLoopDevices(drive.Others);
    drive.Fd = -1;
    drive.Regular = false;
    drive.Direct = false;
    drive.Floppy = false;
    drive.Size = 0;
}

void DriveDetach(Drive& drive) {
    const int64_t size = drive.Size;
    DriveClose(drive);
    drive.Size = size;
    ReleaseMedium(drive.Claim);
}

uint16_t DriveFlushBuffer(Drive& drive) {
    const uint16_t opened = OpenIfClosed(drive);
    if (opened != 0) {
        return opened;
    }
    if (!drive.Floppy) {
        return 0;
    }
    const int error = FloppyControl(drive, FDFLUSH, 0);
    if (error != 0) {
        return Fail(drive, error);
    }
    // The driver takes the flush for a disk change, which a descriptor opened before it may
    // answer with EIO: the reads go on through a new one.
    DriveClose(drive);
    return OpenAttached(drive);
}

uint16_t DriveReset(Drive& drive) {
    const uint16_t opened = OpenIfClosed(drive);
    if (opened != 0) {
        return opened;
    }
    if (!drive.Floppy) {
        return 0;
    }
    const int error = FloppyControl(drive, FDRESET, FD_RESET_ALWAYS);
    if (error != 0) {
        return Fail(drive, error);
    }
    return DriveFlushBuffer(drive);
}
