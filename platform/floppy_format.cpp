// The low-level format of a floppy (floppy_format.h).
#include "platform/floppy_format.h"

#include <cerrno>
#include <linux/fd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

uint16_t Failed(Drive& drive, int error) {
    drive.Error = error;
    switch (error) {
    case EROFS:
    case EACCES:
    case EPERM:
        return StatusWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return StatusNotReady;
    case EIO:
        return StatusDataError;
    default:
        return StatusGeneralFailure;
    }
}

// The claim's descriptor, when it is the drive's one open: anything else would make the driver
// refuse the format as busy, after the first tracks were formatted or before.
int FormatDescriptor(Drive& drive) {
    if (!drive.Claim.Held || drive.Claim.Fds[0] < 0 || !DriveIsFloppyDriver(drive.Path)) {
        return -1;
    }
    DriveClose(drive);
    return drive.Claim.Fds[0];
}

uint16_t Command(Drive& drive, unsigned long command, void* argument) {
    const int fd = FormatDescriptor(drive);
    if (fd < 0) {
        drive.Error = 0;
        return StatusUnknownUnit;
    }
    int result = 0;
    do {
        result = ioctl(fd, command, argument);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return Failed(drive, errno);
    }
    drive.Error = 0;
    return 0;
}

} // namespace

bool DriveIsFloppyDriver(const char* path) {
    struct stat info;
    return path != nullptr && stat(path, &info) == 0 && S_ISBLK(info.st_mode) &&
           major(info.st_rdev) == FloppyDriverMajor;
}

uint16_t DriveBeginFormat(Drive& drive) {
    return Command(drive, FDFMTBEG, nullptr);
}

uint16_t DriveFormatTrack(Drive& drive, unsigned cylinder, unsigned head) {
    struct format_descr track = {};
    track.device = 0;
    track.head = head;
    track.track = cylinder;
    return Command(drive, FDFMTTRK, &track);
}

uint16_t DriveEndFormat(Drive& drive) {
    return Command(drive, FDFMTEND, nullptr);
}
