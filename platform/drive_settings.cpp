// The floppy driver's settings a run changed, kept in one list and given back on every way out
// (drive_settings.h).
#include "platform/drive_settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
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
    } Saved = {};
};

// The list every way out walks: one entry a kind of setting.
enum HeldKind { HeldErrorPolicy, HeldKinds };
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
