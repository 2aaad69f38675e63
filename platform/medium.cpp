// Whether two names reach one medium, and the claim a copy holds on its disk (medium.h).
#include "platform/medium.h"

#include "platform/drive.h"
#include "platform/io_loops.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr unsigned LoopMajor = 7;

struct FileId {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& info) {
    return {info.st_dev, info.st_ino};
}

// The file behind loop device `fd`, as the device and inode the kernel keeps for it.
bool LoopBacking(int fd, FileId& backing) {
    struct loop_info64 info = {};
    if (ioctl(fd, LOOP_GET_STATUS64, &info) != 0) {
        return false;
    }
    // The kernel's own encoding of a device number, taken apart as it does.
    const uint64_t encoded = info.lo_device;
    const unsigned major = static_cast<unsigned>((encoded & 0xfff00) >> 8);
    const unsigned minor = static_cast<unsigned>((encoded & 0xff) | ((encoded >> 12) & 0xfff00));
    backing = {makedev(major, minor), static_cast<ino_t>(info.lo_inode)};
    return true;
}

bool IsLoopDevice(const struct stat& info) {
    return S_ISBLK(info.st_mode) && major(info.st_rdev) == LoopMajor;
}

int OpenToLook(const char* path) {
    return OpenRetryingEintr(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

bool LoopBackingOfPath(const char* path, FileId& backing) {
    const int fd = OpenToLook(path);
    if (fd < 0) {
        return false;
    }
    const bool known = LoopBacking(fd, backing);
    close(fd);
    return known;
}

// One line of a small file of the kernel's, without its line end.
bool ReadKernelLine(const char* path, char* line, size_t capacity) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const ssize_t length = read(fd, line, capacity - 1);
    close(fd);
    if (length <= 0) {
        return false;
    }
    line[line[length - 1] == '\n' ? length - 1 : length] = '\0';
    return true;
}

// The name of the file behind the loop device of number `device`, as the kernel gives it.
bool BackingFileName(dev_t device, char (&name)[PATH_MAX + 1]) {
    char path[96];
    snprintf(path, sizeof path, "/sys/dev/block/%u:%u/loop/backing_file", major(device),
             minor(device));
    return ReadKernelLine(path, name, sizeof name);
}

// The file behind the loop device of number `device`: through its node where that can be found,
// which names the file even after a rename, else through the name the kernel gives it.
bool LoopBackingOfDevice(dev_t device, FileId& backing) {
    if (major(device) != LoopMajor) {
        return false;
    }
    char uevent[96];
    snprintf(uevent, sizeof uevent, "/sys/dev/block/%u:%u/uevent", major(device), minor(device));
    const int fd = open(uevent, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[512];
        const ssize_t length = read(fd, text, sizeof text - 1);
        close(fd);
        text[length > 0 ? length : 0] = '\0';
        const char* name = strstr(text, "DEVNAME=");
        if (name != nullptr) {
            name += strlen("DEVNAME=");
            char node[300];
            const size_t end = strcspn(name, "\n");
            snprintf(node, sizeof node, "/dev/%.*s", static_cast<int>(end), name);
            struct stat info;
            if (stat(node, &info) == 0 && S_ISBLK(info.st_mode) && info.st_rdev == device &&
                LoopBackingOfPath(node, backing)) {
                return true;
            }
        }
    }
    char file[PATH_MAX + 1];
    struct stat info;
    if (!BackingFileName(device, file) || stat(file, &info) != 0) {
        return false;
    }
    backing = IdOf(info);
    return true;
}

// Calls visit(node, backing) for every loop device that has a file behind it, `node` being its
// path under /dev; stops at the first call that gives true, and gives true then.
template <class Visit> bool AnyLoopDevice(Visit visit) {
    const int directory = open("/sys/block", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        return false;
    }
    char entries[8192];
    bool found = false;
    while (!found) {
        const long got = syscall(SYS_getdents64, directory, entries, sizeof entries);
        if (got <= 0) {
            break;
        }
        for (long at = 0; at < got && !found;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            if (strncmp(entry->d_name, "loop", 4) != 0) {
                continue;
            }
            char node[300];
            snprintf(node, sizeof node, "/dev/%s", entry->d_name);
            FileId backing;
            if (LoopBackingOfPath(node, backing)) {
                found = visit(node, backing);
                continue;
            }
            // Without the device node, the kernel still names the file it reads.
            char path[300];
            snprintf(path, sizeof path, "/sys/block/%s/loop/backing_file", entry->d_name);
            char file[PATH_MAX + 1];
            struct stat info;
            if (ReadKernelLine(path, file, sizeof file) && stat(file, &info) == 0) {
                found = visit(node, IdOf(info));
            }
        }
    }
    close(directory);
    return found;
}

// What a name reaches: a block device, a file (a regular file, or the file behind a loop
// device), or both (a loop device).
struct MediumId {
    bool HasDevice = false;
    dev_t Device = 0;
    bool HasFile = false;
    FileId File;
};

MediumId MediumOfDevice(dev_t device) {
    MediumId id;
    id.HasDevice = true;
    id.Device = device;
    id.HasFile = LoopBackingOfDevice(device, id.File);
    return id;
}

MediumId MediumOf(const char* path, const struct stat& info) {
    if (!S_ISBLK(info.st_mode)) {
        MediumId id;
        id.HasFile = true;
        id.File = IdOf(info);
        return id;
    }
    MediumId id;
    id.HasDevice = true;
    id.Device = info.st_rdev;
    id.HasFile = IsLoopDevice(info) && LoopBackingOfPath(path, id.File);
    return id;
}

bool Overlap(const MediumId& a, const MediumId& b) {
    return (a.HasDevice && b.HasDevice && a.Device == b.Device) ||
           (a.HasFile && b.HasFile && a.File == b.File);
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
    // A slash at the very start is kept, so "/x" gives the folder "/" and not an empty name;
    // "/a/b" gives "/a".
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
           IdOf(infoA) == IdOf(infoB);
}

// A shared lock, or an exclusive one; false, with the holder, when another holds one that
// excludes it.
bool LockForClaim(int fd, bool exclusive, MediumHolder& holder) {
    if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
        return true;
    }
    if (errno != EWOULDBLOCK) {
        return true; // a file system that keeps no such locks: there is nothing to claim
    }
    holder = MediumHolder::Writer;
    // A shared lock that is granted where an exclusive one was not: only readers hold it.
    if (exclusive && flock(fd, LOCK_SH | LOCK_NB) == 0) {
        holder = MediumHolder::Reader;
        (void)flock(fd, LOCK_UN);
    }
    return false;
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
    return IdOf(infoA) == IdOf(infoB) || Overlap(MediumOf(a, infoA), MediumOf(b, infoB));
}

bool OnFileSystemOf(const char* name, const char* drivePath) {
    char folder[PATH_MAX + 1];
    const char* last = nullptr;
    struct stat drive;
    struct stat holder;
    if (stat(drivePath, &drive) != 0 || !SplitName(name, folder, last) ||
        stat(folder, &holder) != 0) {
        return false;
    }
    return Overlap(MediumOfDevice(holder.st_dev), MediumOf(drivePath, drive));
}

bool BacksALoopDevice(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) {
        return false;
    }
    const FileId file = IdOf(info);
    return AnyLoopDevice([&](const char*, const FileId& backing) { return backing == file; });
}

int HoldOtherLoopDevices(int loopFd, OtherLoopDevices& held) {
    ReleaseOtherLoopDevices(held);
    struct stat own;
    FileId file;
    if (fstat(loopFd, &own) != 0 || !IsLoopDevice(own) || !LoopBacking(loopFd, file)) {
        return 0;
    }
    int error = 0;
    AnyLoopDevice([&](const char* node, const FileId& backing) {
        struct stat other;
        if (!(backing == file) || stat(node, &other) != 0 || other.st_rdev == own.st_rdev) {
            return false;
        }
        if (held.Count == MostOtherLoopDevices) {
            error = EBUSY;
            return true;
        }
        // O_EXCL on a block device is the kernel's claim: refused while it is mounted.
        const int fd = OpenRetryingEintr(node, O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = errno == EBUSY ? EBUSY : 0;
            return error != 0;
        }
        held.Fds[held.Count++] = fd;
        return false;
    });
    if (error != 0) {
        ReleaseOtherLoopDevices(held);
    }
    return error;
}

void ReleaseOtherLoopDevices(OtherLoopDevices& held) {
    for (int i = 0; i < held.Count; ++i) {
        close(held.Fds[i]);
        held.Fds[i] = -1;
    }
    held.Count = 0;
}

bool ClaimMedium(MediumClaim& claim, const char* path, bool exclusive, MediumHolder& holder) {
    ReleaseMedium(claim);
    holder = MediumHolder::None;
    // Nothing but a disk is opened to be claimed (opening a tape drive rewinds it): the drive's
    // own open refuses the rest.
    struct stat named;
    if (stat(path, &named) != 0 || !(S_ISREG(named.st_mode) || S_ISBLK(named.st_mode))) {
        return true;
    }
    // The floppy driver formats a track only through the drive's one open: a writer's claim on
    // its device is held through a descriptor that may send it commands, where the node lets it.
    int fd = -1;
    if (exclusive && S_ISBLK(named.st_mode) && major(named.st_rdev) == FloppyDriverMajor) {
        fd = OpenRetryingEintr(path, O_ACCMODE | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) {
        fd = OpenToLook(path);
    }
    if (fd < 0) {
        return true;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !(IdOf(info) == IdOf(named))) {
        close(fd);
        return true;
    }
    if (!LockForClaim(fd, exclusive, holder)) {
        close(fd);
        return false;
    }
    claim.Fds[0] = fd;
    claim.Held = true;
    FileId backing;
    char name[PATH_MAX + 1];
    if (!IsLoopDevice(info) || !LoopBacking(fd, backing) || !BackingFileName(info.st_rdev, name)) {
        return true;
    }
    // The file behind a loop device is claimed as well, when its name still leads to it: a name
    // that leads nowhere now cannot be claimed through, by this program or by another.
    const int file = OpenToLook(name);
    struct stat behind;
    if (file < 0) {
        return true;
    }
    if (fstat(file, &behind) != 0 || !(IdOf(behind) == backing)) {
        close(file);
        return true;
    }
    if (!LockForClaim(file, exclusive, holder)) {
        close(file);
        ReleaseMedium(claim);
        return false;
    }
    claim.Fds[1] = file;
    return true;
}

void ReleaseMedium(MediumClaim& claim) {
    for (int& fd : claim.Fds) {
        if (fd >= 0) {
            close(fd);
        }
        fd = -1;
    }
    claim.Held = false;
}

bool StandardOutputIsMediumOf(const char* name) {
    struct stat output;
    struct stat input;
    if (fstat(STDOUT_FILENO, &output) != 0) {
        return false;
    }
    if (stat(name, &input) == 0 && output.st_dev == input.st_dev && output.st_ino == input.st_ino) {
        return true;
    }
    // A device, or a loop device over the file: the descriptor by the name the system gives it.
    return (S_ISBLK(output.st_mode) || S_ISBLK(input.st_mode)) &&
           SameMedium("/proc/self/fd/1", name);
}

bool SameMediumIn(int folderFd, const char* name, const char* other) {
    struct stat entry;
    struct stat info;
    if (fstatat(folderFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || stat(other, &info) != 0) {
        return false;
    }
    return IdOf(entry) == IdOf(info) ||
           (S_ISREG(entry.st_mode) && Overlap(MediumOf(name, entry), MediumOf(other, info)));
}
