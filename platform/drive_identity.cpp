// What the system says of a drive, for a copy's record (drive_identity.h).
#include "platform/drive_identity.h"

#include "platform/drive.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Fills a DriveIdentity from a path: stat tells regular files from block devices, an ioctl gives a
// device's size, and the major number then decides who is asked next, the floppy driver through
// its control descriptor or sysfs for the other devices. No failure is reported to the caller: a
// question without an answer leaves its field at the default, so a partly filled identity is a
// normal result.
constexpr unsigned LoopMajor = 7;

// One line of a sysfs attribute, without its line end and the blanks SCSI pads its fields with.
bool ReadAttribute(const char* path, char* text, size_t capacity) {
    text[0] = '\0';
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // One byte is kept back for the terminator, so `capacity` must be at least 1; a longer
    // attribute is cut to fit.
    const ssize_t got = read(fd, text, capacity - 1);
    close(fd);
    if (got <= 0) {
        text[0] = '\0';
        return false;
    }
    size_t length = static_cast<size_t>(got);
    // "ABC  " and a line end, 6 bytes, is cut to the 3 of "ABC"; a field of blanks alone ends at
    // length 0 and counts as not found.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == ' ')) {
        --length;
    }
    text[length] = '\0';
    return length > 0;
}

// The disk a block device belongs to, in sysfs: the device itself, or for a partition its parent.
bool DeviceAttribute(dev_t device, const char* name, char* text, size_t capacity) {
    char path[128];
    snprintf(path, sizeof path, "/sys/dev/block/%u:%u/device/%s", major(device), minor(device),
             name);
    if (ReadAttribute(path, text, capacity)) {
        return true;
    }
    // The major:minor entry is a symbolic link, followed before the "..", so this reaches the
    // directory above the partition's own, which is its disk's.
    snprintf(path, sizeof path, "/sys/dev/block/%u:%u/../device/%s", major(device), minor(device),
             name);
    return ReadAttribute(path, text, capacity);
}

bool OnUsb(dev_t device) {
    char link[64];
    snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(device), minor(device));
    char where[PATH_MAX];
    // The resolved path names the buses the device hangs on, with a part such as "/usb1" for a USB
    // one.
    if (realpath(link, where) == nullptr) {
        return false;
    }
    return strstr(where, "/usb") != nullptr;
}

void AskTheFloppyDriver(const char* path, DriveIdentity& identity) {
    const int fd = FloppyControlDescriptor(path);
    if (fd < 0) {
        return;
    }
    floppy_drive_name type = {};
    if (ioctl(fd, FDGETDRVTYP, type) == 0) {
        memcpy(identity.FloppyType, type, sizeof type);
        // The driver's name takes 16 bytes and the field has 17, so the terminator overwrites none
        // of it.
        identity.FloppyType[sizeof identity.FloppyType - 1] = '\0';
    }
    struct floppy_drive_struct state = {};
    if (ioctl(fd, FDGETDRVSTAT, &state) == 0) {
        // The flag says writable, hence the inversion; a failed ioctl leaves -1.
        identity.WriteProtected = (state.flags & FD_DISK_WRITABLE) != 0 ? 0 : 1;
    }
    close(fd);
}

} // namespace

void IdentifyDrive(const char* path, DriveIdentity& identity) {
    identity = DriveIdentity{};
    struct stat status;
    if (stat(path, &status) != 0) {
        return;
    }
    if (S_ISREG(status.st_mode)) {
        identity.Kind = DriveKind::RawFile;
        identity.Bytes = status.st_size;
        return;
    }
    if (!S_ISBLK(status.st_mode)) {
        return;
    }
    const dev_t device = status.st_rdev;
    // O_NONBLOCK lets a floppy drive be opened with no disk in it. If the open fails, only the
    // size is lost, as the kind comes from stat.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    uint64_t bytes = 0;
    if (fd >= 0 && ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
        identity.Bytes = static_cast<int64_t>(bytes);
    }
    if (fd >= 0) {
        close(fd);
    }
    if (major(device) == FloppyDriverMajor) {
        identity.Kind = DriveKind::FloppyDriver;
        AskTheFloppyDriver(path, identity);
        return;
    }
    if (major(device) == LoopMajor) {
        identity.Kind = DriveKind::Loop;
        char attribute[64];
        snprintf(attribute, sizeof attribute, "/sys/dev/block/%u:%u/loop/backing_file",
                 major(device), minor(device));
        ReadAttribute(attribute, identity.Backing, sizeof identity.Backing);
        return;
    }
    identity.Kind = OnUsb(device) ? DriveKind::Usb : DriveKind::BlockDevice;
    DeviceAttribute(device, "vendor", identity.Vendor, sizeof identity.Vendor);
    DeviceAttribute(device, "model", identity.Model, sizeof identity.Model);
}

const char* DriveKindName(DriveKind kind) {
    switch (kind) {
    case DriveKind::Unknown:
        return "unknown";
    case DriveKind::FloppyDriver:
        return "floppy driver";
    case DriveKind::Usb:
        return "USB";
    case DriveKind::Loop:
        return "loop device";
    case DriveKind::BlockDevice:
        return "block device";
    case DriveKind::RawFile:
        return "raw disk image file";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown";
}
