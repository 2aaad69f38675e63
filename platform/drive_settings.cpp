// The floppy driver's settings a run changed, kept in one list and given back on every way out
// (drive_settings.h).
#include "platform/drive_settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The floppy driver keeps its settings per drive unit, whichever of the unit's device nodes
// (/dev/fd0, /dev/fd0u1440, ...) set them: the minor number's low two bits and bit 7.
unsigned FloppyUnit(dev_t device) {
    const unsigned minorNumber = minor(device);
    return (minorNumber & 3u) | ((minorNumber & 0x80u) >> 5);
}

// The format of the driver's table that a node reads by, 0 for the node that reads by what the
// driver detects or is set to (/dev/fd0).
unsigned FloppyNodeType(dev_t device) {
    return (minor(device) >> 2) & 0x1Fu;
}

// A run that holds a drive's settings holds a name of the unit's in the abstract socket
// namespace: the system lets the name go with the last descriptor, however the run ended, so a
// name that is taken means a running program holds the settings, and one that is free means
// none does. -1 with errno EADDRINUSE when another holds it; -1 with another errno when no
// socket can be made, which says nothing of other runs.
int TakeUnitName(unsigned unit) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path[0] stays 0: the abstract namespace, no file anywhere.
    const int length = snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                                "diskqiv-floppy-settings-%u", unit);
    const socklen_t size = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 +
                                                  static_cast<size_t>(length));
    if (bind(fd, reinterpret_cast<const struct sockaddr*>(&address), size) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

struct floppy_max_errors KernelPolicy(const DriveErrorPolicy& policy) {
    struct floppy_max_errors errors = {};
    errors.abort = policy.Abort;
    errors.read_track = policy.ReadTrack;
    errors.reset = policy.Reset;
    errors.recal = policy.Recal;
    errors.reporting = policy.Reporting;
    return errors;
}

DriveErrorPolicy OwnPolicy(const struct floppy_max_errors& errors) {
    return {errors.abort, errors.read_track, errors.reset, errors.recal, errors.reporting};
}

// One setting this run changed and what gives it back: an ioctl on a descriptor kept open for
// it, so that a way out at any moment, a signal handler's too, needs no open and no allocation.
// Fd is -1 while the setting is not held; it is set last and cleared only after the give-back.
struct HeldSetting {
    volatile sig_atomic_t Fd = -1;
    unsigned long GiveBack = 0;
    union {
        struct floppy_max_errors Policy;
        struct floppy_struct Geometry;
    } Saved = {};
};

// The list every way out walks: one entry a kind of setting.
enum HeldKind { HeldErrorPolicy, HeldGeometry, HeldKinds };
HeldSetting Held[HeldKinds];
// The unit's name (TakeUnitName) while any setting is held.
volatile sig_atomic_t HeldName = -1;

void Hold(HeldKind kind, int fd, unsigned long giveBack) {
    Held[kind].GiveBack = giveBack;
    // The saved value and its request are in place before a handler can see the descriptor.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    Held[kind].Fd = fd;
}

void Release(HeldKind kind) {
    const int fd = Held[kind].Fd;
    Held[kind].Fd = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    close(fd);
}

bool HoldsAny() {
    return std::any_of(Held, Held + HeldKinds, [](const HeldSetting& s) { return s.Fd >= 0; });
}

FloppyParameters OwnParameters(const struct floppy_struct& g) {
    FloppyParameters p;
    p.Size = g.size;
    p.SectorsPerTrack = g.sect;
    p.Heads = g.head;
    p.Tracks = g.track;
    p.Stretch = g.stretch;
    p.Gap = g.gap;
    p.Rate = g.rate;
    p.Spec1 = g.spec1;
    p.FormatGap = g.fmt_gap;
    return p;
}

struct floppy_struct KernelParameters(const FloppyParameters& p) {
    struct floppy_struct g = {};
    g.size = p.Size;
    g.sect = p.SectorsPerTrack;
    g.head = p.Heads;
    g.track = p.Tracks;
    g.stretch = p.Stretch;
    g.gap = p.Gap;
    g.rate = p.Rate;
    g.spec1 = p.Spec1;
    g.fmt_gap = p.FormatGap;
    return g;
}

// What a run that holds a drive's geometry would give back, kept in a file of the unit's while
// it holds it: SIGKILL leaves no way to give it back, and the driver keeps the geometry until the
// disk is changed. The next run finds the file (DriveMendLeftGeometry). The folders are those the
// system empties at its start, as the driver forgets its settings then.
constexpr const char* LeftGeometryFolders[] = {"/dev/shm", "/run", "/tmp"};
constexpr uint32_t LeftGeometryMark = 0x51475631; // "QGV1"
struct LeftGeometry {
    uint32_t Mark = LeftGeometryMark;
    int32_t KeepData = 0; // the driver's keep_data before the run: 0 detected, 1 set, -1 default
    FloppyParameters Before;
    FloppyParameters Set;
};
char LeftGeometryPath[96];
volatile sig_atomic_t LeftGeometryWritten = 0;

bool LeftGeometryName(const char* folder, unsigned unit, char* path, size_t size) {
    const int length =
        snprintf(path, size, "%s/diskqiv-floppy-geometry-%u-%u", folder, unit, geteuid());
    return length > 0 && static_cast<size_t>(length) < size;
}

void WriteLeftGeometry(unsigned unit, const LeftGeometry& left) {
    for (const char* folder : LeftGeometryFolders) {
        char path[sizeof LeftGeometryPath];
        if (!LeftGeometryName(folder, unit, path, sizeof path)) {
            continue;
        }
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            continue;
        }
        const bool whole = write(fd, &left, sizeof left) == static_cast<ssize_t>(sizeof left);
        close(fd);
        if (!whole) {
            unlink(path);
            continue;
        }
        memcpy(LeftGeometryPath, path, sizeof path);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        LeftGeometryWritten = 1;
        return;
    }
}

void RemoveLeftGeometry() {
    if (LeftGeometryWritten != 0) {
        LeftGeometryWritten = 0;
        unlink(LeftGeometryPath);
    }
}

// The unit's name taken for this run (TakeUnitName) unless it is taken already; false, with
// EBUSY in `error`, when another running program holds it.
bool HoldUnitName(unsigned unit, int& error) {
    if (HeldName >= 0) {
        return true;
    }
    const int name = TakeUnitName(unit);
    if (name < 0 && errno == EADDRINUSE) {
        error = EBUSY;
        return false;
    }
    HeldName = name;
    return true;
}

} // namespace

uint16_t DriveReadErrorPolicy(Drive& drive, DriveErrorPolicy& policy) {
    if (drive.Fd < 0 || !drive.Floppy) {
        drive.Error = 0;
        return StatusUnknownUnit;
    }
    struct floppy_max_errors now = {};
    if (ioctl(drive.Fd, FDGETMAXERRS, &now) != 0) {
        drive.Error = errno;
        return StatusGeneralFailure;
    }
    policy = OwnPolicy(now);
    return 0;
}

DriveErrorPolicy SingleAttemptPolicy(const DriveErrorPolicy& current) {
    DriveErrorPolicy single = current;
    single.Abort = 0;
    // The driver goes on with the rest of a request after a piece of it failed (an O_DIRECT
    // request is a piece a page), counting on from the failures before: the thresholds must lie
    // beyond the most pieces a request can have.
    single.Reset = std::max(current.Reset, DriveRunSectors);
    single.Recal = std::max(current.Recal, DriveRunSectors);
    return single;
}

DriveErrorPolicy PolicyToGiveBack(const DriveErrorPolicy& current) {
    if (!(SingleAttemptPolicy(current) == current)) {
        return current;
    }
    DriveErrorPolicy mended = current;
    mended.Abort = DriverDefaultPolicy.Abort;
    mended.Reset = DriverDefaultPolicy.Reset;
    mended.Recal = DriverDefaultPolicy.Recal;
    return mended;
}

uint16_t DriveReplaceErrorPolicy(Drive& drive, const DriveErrorPolicy& policy,
                                 const DriveErrorPolicy& restore) {
    drive.Error = 0;
    if (drive.Fd < 0 || !drive.Floppy) {
        return StatusUnknownUnit;
    }
    if (Held[HeldErrorPolicy].Fd >= 0) {
        drive.Error = EBUSY;
        return StatusUnknownUnit;
    }
    const int fd = FloppyControlDescriptor(drive.Path);
    struct stat opened;
    if (fd < 0 || fstat(fd, &opened) != 0) {
        drive.Error = errno;
        if (fd >= 0) {
            close(fd);
        }
        return StatusGeneralFailure;
    }
    if (HeldName < 0) {
        const int name = TakeUnitName(FloppyUnit(opened.st_rdev));
        if (name < 0 && errno == EADDRINUSE) {
            // Another run is using the drive with settings of its own, which it gives back at
            // its end: changing them under it would leave the wrong ones behind.
            close(fd);
            drive.Error = EBUSY;
            return StatusUnknownUnit;
        }
        HeldName = name;
    }
    // Held before it is set: a way out in between puts back what is there already.
    Held[HeldErrorPolicy].Saved.Policy = KernelPolicy(restore);
    Hold(HeldErrorPolicy, fd, FDSETMAXERRS);
    struct floppy_max_errors wanted = KernelPolicy(policy);
    if (ioctl(fd, FDSETMAXERRS, &wanted) != 0) {
        drive.Error = errno;
        Release(HeldErrorPolicy);
        return StatusGeneralFailure;
    }
    return 0;
}

void DriveGiveBackSettings() {
    const int savedErrno = errno;
    for (HeldSetting& setting : Held) {
        const int fd = setting.Fd;
        if (fd < 0) {
            continue;
        }
        // Given back before it is let go: a signal that ends the program in between gives it
        // back once more, which does no harm, rather than not at all.
        while (ioctl(fd, setting.GiveBack, &setting.Saved) != 0 && errno == EINTR) {
        }
        setting.Fd = -1;
        close(fd);
    }
    if (Held[HeldGeometry].Fd < 0) {
        RemoveLeftGeometry();
    }
    const int name = HeldName;
    if (name >= 0 && !HoldsAny()) {
        HeldName = -1;
        close(name);
    }
    errno = savedErrno;
}

bool DriveMendLeftSettings(const char* path) {
    // Settings this run holds are its own.
    if (HeldName >= 0 || HoldsAny()) {
        return false;
    }
    struct stat named;
    if (stat(path, &named) != 0 || !S_ISBLK(named.st_mode) ||
        major(named.st_rdev) != FloppyDriverMajor) {
        return false;
    }
    const int fd = FloppyControlDescriptor(path);
    if (fd < 0) {
        return false;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode) || opened.st_rdev != named.st_rdev) {
        close(fd);
        return false;
    }
    // A name that is taken is a running program's, whose settings are its own. One that cannot
    // be made at all says nothing of other runs: settings that only a killed run leaves are
    // mended then too.
    const int name = TakeUnitName(FloppyUnit(opened.st_rdev));
    bool mended = false;
    struct floppy_max_errors now = {};
    if ((name >= 0 || errno != EADDRINUSE) && ioctl(fd, FDGETMAXERRS, &now) == 0) {
        const DriveErrorPolicy left = OwnPolicy(now);
        const DriveErrorPolicy wanted = PolicyToGiveBack(left);
        struct floppy_max_errors errors = KernelPolicy(wanted);
        mended = !(wanted == left) && ioctl(fd, FDSETMAXERRS, &errors) == 0;
    }
    if (name >= 0) {
        close(name);
    }
    close(fd);
    return mended;
}

namespace {

// A descriptor that reaches the drive's driver: the drive's own while it is open, else one for
// the driver's commands; -1 when the drive is no floppy driver's. `own` says which to close.
int FloppyDescriptor(const Drive& drive, bool& own) {
    own = false;
    if (drive.Fd >= 0) {
        return drive.Floppy ? drive.Fd : -1;
    }
    struct stat named;
    if (drive.Path == nullptr || stat(drive.Path, &named) != 0 || !S_ISBLK(named.st_mode) ||
        major(named.st_rdev) != FloppyDriverMajor) {
        return -1;
    }
    const int fd = FloppyControlDescriptor(drive.Path);
    own = fd >= 0;
    return fd;
}

// The descriptor a setting is held through. A writer's claim on the drive may send the driver
// commands (medium.h): then a duplicate of it, which is no open of the drive of its own, so that
// the drive stays open once in the system and the driver still formats it (floppy_format.h).
int SettingsDescriptor(const Drive& drive) {
    const int claim = drive.Claim.Held ? drive.Claim.Fds[0] : -1;
    if (claim >= 0) {
        const int flags = fcntl(claim, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_ACCMODE) {
            const int fd = fcntl(claim, F_DUPFD_CLOEXEC, 0);
            if (fd >= 0) {
                return fd;
            }
        }
    }
    return FloppyControlDescriptor(drive.Path);
}

bool NodeOfOneFormat(int fd) {
    struct stat opened;
    return fstat(fd, &opened) == 0 && FloppyNodeType(opened.st_rdev) != 0;
}

} // namespace

uint16_t DriveReadGeometry(Drive& drive, FloppyParameters& parameters) {
    drive.Error = 0;
    bool own = false;
    const int fd = FloppyDescriptor(drive, own);
    if (fd < 0) {
        return StatusUnknownUnit;
    }
    struct floppy_struct now = {};
    const bool read = ioctl(fd, FDGETPRM, &now) == 0;
    const int error = errno;
    if (own) {
        close(fd);
    }
    if (!read) {
        drive.Error = error;
        return error == ENODEV ? StatusNotReady : StatusGeneralFailure;
    }
    parameters = OwnParameters(now);
    return 0;
}

FloppyDriveKind DriveKindOf(Drive& drive) {
    bool own = false;
    const int fd = FloppyDescriptor(drive, own);
    if (fd < 0) {
        return FloppyDriveKind::Unknown;
    }
    struct floppy_drive_params params = {};
    const bool read = ioctl(fd, FDGETDRVPRM, &params) == 0;
    if (own) {
        close(fd);
    }
    if (!read) {
        return FloppyDriveKind::Unknown;
    }
    switch (params.cmos) {
    case 1:
        return FloppyDriveKind::Drive360K;
    case 2:
        return FloppyDriveKind::Drive1200K;
    case 3:
        return FloppyDriveKind::Drive720K;
    case 4:
        return FloppyDriveKind::Drive1440K;
    case 5:
    case 6:
        return FloppyDriveKind::Drive2880K;
    default:
        return FloppyDriveKind::Unknown;
    }
}

bool DriveIsFormatNode(const Drive& drive) {
    bool own = false;
    const int fd = FloppyDescriptor(drive, own);
    if (fd < 0) {
        return false;
    }
    const bool fixed = NodeOfOneFormat(fd);
    if (own) {
        close(fd);
    }
    return fixed;
}

uint16_t DriveSetGeometry(Drive& drive, const FloppyParameters& parameters) {
    drive.Error = 0;
    bool ownProbe = false;
    const int probe = FloppyDescriptor(drive, ownProbe);
    if (probe < 0) {
        return StatusUnknownUnit;
    }
    if (ownProbe) {
        close(probe);
    }
    const struct floppy_struct wanted = KernelParameters(parameters);
    if (Held[HeldGeometry].Fd >= 0) {
        // Set once already in this run: what goes back stays what the driver had first.
        if (ioctl(Held[HeldGeometry].Fd, FDSETPRM, &wanted) != 0) {
            drive.Error = errno;
            return StatusGeneralFailure;
        }
        DriveClose(drive);
        return 0;
    }
    const int fd = SettingsDescriptor(drive);
    struct stat opened;
    if (fd < 0 || fstat(fd, &opened) != 0) {
        drive.Error = errno;
        if (fd >= 0) {
            close(fd);
        }
        return StatusGeneralFailure;
    }
    if (FloppyNodeType(opened.st_rdev) != 0) {
        close(fd);
        return StatusUnknownUnit;
    }
    int busy = 0;
    if (!HoldUnitName(FloppyUnit(opened.st_rdev), busy)) {
        // Another run is using the drive with settings of its own, which it gives back at its
        // end: changing them under it would leave the wrong ones behind.
        close(fd);
        drive.Error = busy;
        return StatusUnknownUnit;
    }
    LeftGeometry left;
    struct floppy_struct before = {};
    struct floppy_drive_struct state = {};
    const bool detected = ioctl(fd, FDGETPRM, &before) != 0 ||
                          ioctl(fd, FDGETDRVSTAT, &state) != 0 || state.keep_data == 0;
    // What the driver detected comes back by its forgetting the set parameters, and is detected
    // anew; what a user set comes back by being set again, as it was set.
    unsigned long giveBack = FDCLRPRM;
    if (!detected) {
        giveBack = state.keep_data < 0 ? FDDEFPRM : FDSETPRM;
        left.KeepData = state.keep_data < 0 ? -1 : 1;
        left.Before = OwnParameters(before);
    }
    left.Set = parameters;
    Held[HeldGeometry].Saved.Geometry = before;
    Held[HeldGeometry].Saved.Geometry.name = nullptr;
    WriteLeftGeometry(FloppyUnit(opened.st_rdev), left);
    // Held before it is set: a way out in between gives back what is there already.
    Hold(HeldGeometry, fd, giveBack);
    if (ioctl(fd, FDSETPRM, &wanted) != 0) {
        drive.Error = errno;
        Release(HeldGeometry);
        RemoveLeftGeometry();
        return StatusGeneralFailure;
    }
    DriveClose(drive);
    return 0;
}

bool DriveGeometryHeldElsewhere(const Drive& drive) {
    if (HeldName >= 0) {
        return false;
    }
    bool own = false;
    const int fd = FloppyDescriptor(drive, own);
    struct stat opened;
    if (fd < 0 || fstat(fd, &opened) != 0) {
        if (own) {
            close(fd);
        }
        return false;
    }
    bool elsewhere = false;
    const int name = TakeUnitName(FloppyUnit(opened.st_rdev));
    if (name < 0 && errno == EADDRINUSE) {
        struct floppy_drive_struct state = {};
        elsewhere = ioctl(fd, FDGETDRVSTAT, &state) == 0 && state.keep_data != 0;
    }
    if (name >= 0) {
        close(name);
    }
    if (own) {
        close(fd);
    }
    return elsewhere;
}

bool DriveMendLeftGeometry(const char* path) {
    if (HeldName >= 0 || HoldsAny()) {
        return false;
    }
    struct stat named;
    if (stat(path, &named) != 0 || !S_ISBLK(named.st_mode) ||
        major(named.st_rdev) != FloppyDriverMajor) {
        return false;
    }
    const unsigned unit = FloppyUnit(named.st_rdev);
    bool mended = false;
    for (const char* folder : LeftGeometryFolders) {
        char file[sizeof LeftGeometryPath];
        if (!LeftGeometryName(folder, unit, file, sizeof file)) {
            continue;
        }
        const int marker = open(file, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (marker < 0) {
            continue;
        }
        LeftGeometry left;
        struct stat kept;
        const bool whole = fstat(marker, &kept) == 0 && kept.st_uid == geteuid() &&
                           read(marker, &left, sizeof left) == static_cast<ssize_t>(sizeof left) &&
                           left.Mark == LeftGeometryMark;
        close(marker);
        const int fd = whole ? FloppyControlDescriptor(path) : -1;
        // A name that is taken is a running program's, whose file this is.
        const int name = fd >= 0 ? TakeUnitName(unit) : -1;
        if (fd >= 0 && (name >= 0 || errno != EADDRINUSE)) {
            struct floppy_struct now = {};
            struct floppy_drive_struct state = {};
            // Only the parameters the killed run set, still held as set: a disk change since, or
            // a user's own setting, is left as it is.
            if (ioctl(fd, FDGETPRM, &now) == 0 && OwnParameters(now) == left.Set &&
                ioctl(fd, FDGETDRVSTAT, &state) == 0 && state.keep_data == 1) {
                struct floppy_struct before = KernelParameters(left.Before);
                const unsigned long giveBack =
                    left.KeepData == 0 ? FDCLRPRM : (left.KeepData < 0 ? FDDEFPRM : FDSETPRM);
                mended = ioctl(fd, giveBack, &before) == 0;
            }
            unlink(file);
        } else if (!whole) {
            unlink(file);
        }
        if (name >= 0) {
            close(name);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    return mended;
}
