#include "platform/medium.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr unsigned LoopMajor = 7;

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

bool BacksALoopDevice(const struct stat& info) {
    const int directory = open("/sys/block", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        return false;
    }
    char entries[8192];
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
            char backing[PATH_MAX + 1];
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

// The folder part of `name` and its last component, for a name that may not exist yet.
bool SplitName(const char* name, char (&folder)[PATH_MAX + 1], const char*& last) {
    const char* slash = strrchr(name, '/');
    if (slash == nullptr) {
        folder[0] = '.';
        folder[1] = '\0';
        last = name;
        return true;
    }
    const size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
    if (length > PATH_MAX) {
        return false;
    }
    memcpy(folder, name, length);
    folder[length] = '\0';
    last = slash + 1;
    return true;
}

bool SameEntry(const char* a, const char* b) {
    char folderA[PATH_MAX + 1];
    char folderB[PATH_MAX + 1];
    const char* lastA = nullptr;
    const char* lastB = nullptr;
    struct stat infoA;
    struct stat infoB;
    return SplitName(a, folderA, lastA) && SplitName(b, folderB, lastB) &&
           strcmp(lastA, lastB) == 0 && stat(folderA, &infoA) == 0 && stat(folderB, &infoB) == 0 &&
           SameFile(infoA, infoB.st_dev, infoB.st_ino);
}

} // namespace

bool SameMedium(const char* a, const char* b) {
    struct stat infoA;
    struct stat infoB;
    const bool hasA = stat(a, &infoA) == 0;
    const bool hasB = stat(b, &infoB) == 0;
    if (!hasA || !hasB) {
        return !hasA && !hasB && SameEntry(a, b);
    }
    if (SameFile(infoA, infoB.st_dev, infoB.st_ino)) {
        return true;
    }
    if (S_ISBLK(infoA.st_mode) && S_ISBLK(infoB.st_mode) && infoA.st_rdev == infoB.st_rdev) {
        return true;
    }
    dev_t device = 0;
    ino_t inode = 0;
    if (IsLoopDevice(infoA) && LoopBackingOfPath(a, device, inode) &&
        SameFile(infoB, device, inode)) {
        return true;
    }
    if (IsLoopDevice(infoB) && LoopBackingOfPath(b, device, inode) &&
        SameFile(infoA, device, inode)) {
        return true;
    }
    // Two loop devices over one file are one disk.
    dev_t otherDevice = 0;
    ino_t otherInode = 0;
    return IsLoopDevice(infoA) && IsLoopDevice(infoB) && LoopBackingOfPath(a, device, inode) &&
           LoopBackingOfPath(b, otherDevice, otherInode) && device == otherDevice &&
           inode == otherInode;
}

bool OnFileSystemOf(const char* name, const char* drivePath) {
    char folder[PATH_MAX + 1];
    const char* last = nullptr;
    struct stat drive;
    struct stat holder;
    if (stat(drivePath, &drive) != 0 || !S_ISBLK(drive.st_mode) || !SplitName(name, folder, last) ||
        stat(folder, &holder) != 0) {
        return false;
    }
    return holder.st_dev == drive.st_rdev;
}

bool BacksALoopDevice(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && BacksALoopDevice(info);
}

bool SameMediumIn(int folderFd, const char* name, const char* other) {
    struct stat entry;
    struct stat info;
    if (fstatat(folderFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || stat(other, &info) != 0) {
        return false;
    }
    if (SameFile(entry, info.st_dev, info.st_ino)) {
        return true;
    }
    dev_t device = 0;
    ino_t inode = 0;
    return IsLoopDevice(info) && LoopBackingOfPath(other, device, inode) &&
           SameFile(entry, device, inode);
}
