#include "qivtool/drive_source.h"

#include "qivtool/complain.h"

#include <cerrno>
#include <cstring>

namespace {

void ComplainOfChannel(DriveSource& drive) {
    const int error = drive.Channel.Error;
    if (error == ENOTBLK || error == EISDIR) {
        Complain(drive.Name, "neither a block device nor a regular file");
    } else {
        ComplainErrno(drive.Name, error != 0 ? error : EIO);
    }
}

} // namespace

bool OpenDriveSource(const char* name, DriveSource& drive) {
    drive = DriveSource{};
    drive.Name = name;
    if (DriveOpen(drive.Channel, name, false) != 0) {
        ComplainOfChannel(drive);
        return false;
    }
    drive.Length = drive.Channel.Size;
    return true;
}

void CloseDriveSource(DriveSource& drive) {
    DriveClose(drive.Channel);
}

SectorRead ReadDriveSectors(DriveSource& drive, int64_t first, uint32_t count, uint8_t* bytes,
                            int& error) {
    if (first < 0 || first + count > UINT32_MAX) {
        return SectorRead::PastEnd;
    }
    // A request past the end fails without naming a reason; one the system failed names it.
    drive.Channel.Error = 0;
    const uint16_t status =
        DriveMove(drive.Channel, static_cast<uint32_t>(first), count, bytes, false);
    if (status == 0) {
        return SectorRead::Read;
    }
    if (status == StatusSectorNotFound && drive.Channel.Error == 0) {
        return SectorRead::PastEnd;
    }
    error = drive.Channel.Error != 0 ? drive.Channel.Error : EIO;
    if (drive.Channel.Fd < 0) {
        // The channel closed on a failed reopen: the next read tries to open it again.
        DriveOpen(drive.Channel, drive.Name, false);
    }
    return SectorRead::Failed;
}

SectorRead ReadDriveSector(DriveSource& drive, int64_t sector, uint8_t (&bytes)[512], int& error) {
    return ReadDriveSectors(drive, sector, 1, bytes, error);
}

bool FlushDriveBuffer(DriveSource& drive) {
    if (DriveFlushBuffer(drive.Channel) != 0) {
        ComplainOfChannel(drive);
        return false;
    }
    return true;
}

bool ResetDrive(DriveSource& drive) {
    if (DriveReset(drive.Channel) != 0) {
        ComplainOfChannel(drive);
        return false;
    }
    return true;
}

void TakeOverDriveRetries(DriveSource& drive) {
    if (!DriveIsFloppy(drive.Channel)) {
        return;
    }
    DriveErrorPolicy policy;
    if (DriveReadErrorPolicy(drive.Channel, policy) == 0) {
        // A policy that is already the rescue's is what a rescue killed before its end left
        // behind (SIGKILL cannot be caught): the driver's own default goes back in its place.
        const DriveErrorPolicy single = SingleAttemptPolicy(policy);
        const DriveErrorPolicy restore = single == policy ? DriverDefaultPolicy : policy;
        if (DriveReplaceErrorPolicy(drive.Channel, single, restore) == 0) {
            return;
        }
    }
    const int error = drive.Channel.Error != 0 ? drive.Channel.Error : EIO;
    Complain(drive.Name,
             "the floppy driver keeps its own retries (%s): each failed read is several attempts, "
             "with the head recalibrated after each",
             strerror(error));
}

void RestoreDriveRetries() {
    DriveRestoreErrorPolicy();
}
