// Where a batch of disks waits for the next: the drive looked at, never read (medium_watch.h).
#include "platform/medium_watch.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr unsigned FloppyMajor = 2;
constexpr unsigned LoopMajor = 7;

struct Mark {
    bool Present = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
};

bool SameMark(const MediumWatch& watch, const Mark& mark) {
    return watch.Device == mark.Device && watch.Inode == mark.Inode && watch.Size == mark.Size &&
           watch.ModifiedNs == mark.ModifiedNs;
}

// The floppy driver says a disk went out (or came in) on its change line: CHANGED until the next
// open that works, or, once the drive has been flushed since (as a rescue does), NEWCHANGE alone.
// An open that works is the test that a disk is there; the first one after a change may fail
// (ENXIO) with a disk in the drive, and the next look tries again.
Mark LookAtFloppy(MediumWatch& watch) {
    Mark mark;
    const int poll = open(watch.Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (poll < 0) {
        return mark;
    }
    struct floppy_drive_struct state = {};
    if (ioctl(poll, FDPOLLDRVSTAT, &state) == 0 &&
        (state.flags & (FD_DISK_CHANGED | FD_DISK_NEWCHANGE)) != 0) {
        watch.ChangeSeen = true;
    }
    close(poll);
    if (watch.Taken && !watch.ChangeSeen) {
        return mark; // the disk taken is still in, or the drive has stayed empty
    }
    const int fd = open(watch.Path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return mark;
    }
    close(fd);
    mark.Present = true;
    return mark;
}

// Any other block device: a medium is there when it opens with a size; a loop device's medium is
// the file behind it.
Mark LookAtBlockDevice(const MediumWatch& watch, const struct stat& node) {
    Mark mark;
    const int fd = open(watch.Path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return mark;
    }
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) == 0 && bytes > 0) {
        mark.Present = true;
        mark.Size = static_cast<int64_t>(bytes);
        struct loop_info64 loop = {};
        if (major(node.st_rdev) == LoopMajor && ioctl(fd, LOOP_GET_STATUS64, &loop) == 0) {
            mark.Device = loop.lo_device;
            mark.Inode = loop.lo_inode;
        }
    }
    close(fd);
    return mark;
}

} // namespace

void WatchDrive(MediumWatch& watch, const char* path) {
    watch = MediumWatch{};
    watch.Path = path;
}

MediumLook LookForNewDisk(MediumWatch& watch, int& error) {
    error = 0;
    struct stat node;
    Mark mark;
    if (stat(watch.Path, &node) != 0) {
        if (errno != ENOENT) {
            error = errno;
            return MediumLook::Unusable;
        }
        // A raw disk image as the drive, taken away to put the next in its place.
    } else if (S_ISREG(node.st_mode)) {
        mark.Present = node.st_size > 0;
        mark.Device = node.st_dev;
        mark.Inode = node.st_ino;
        mark.Size = node.st_size;
        mark.ModifiedNs =
            static_cast<int64_t>(node.st_mtim.tv_sec) * 1000000000 + node.st_mtim.tv_nsec;
    } else if (S_ISBLK(node.st_mode) && major(node.st_rdev) == FloppyMajor) {
        mark = LookAtFloppy(watch);
        if (mark.Present) {
            return MediumLook::NewDisk;
        }
        return MediumLook::None;
    } else if (S_ISBLK(node.st_mode)) {
        mark = LookAtBlockDevice(watch, node);
    } else {
        error = S_ISDIR(node.st_mode) ? EISDIR : ENOTBLK;
        return MediumLook::Unusable;
    }
    if (!mark.Present) {
        watch.ChangeSeen = true;
        return MediumLook::None;
    }
    if (watch.Taken && !watch.ChangeSeen && SameMark(watch, mark)) {
        return MediumLook::None;
    }
    watch.Device = mark.Device;
    watch.Inode = mark.Inode;
    watch.Size = mark.Size;
    watch.ModifiedNs = mark.ModifiedNs;
    return MediumLook::NewDisk;
}

void TakeDisk(MediumWatch& watch) {
    watch.Taken = true;
    watch.ChangeSeen = false;
}
