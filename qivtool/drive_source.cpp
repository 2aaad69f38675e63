#include "qivtool/drive_source.h"

#include "qivtool/complain.h"

#include <cerrno>

namespace {

void ComplainOfDrive(DriveSource& drive) {
    const int error = drive.Reader.Error;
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
    if (DriveOpen(drive.Reader, name, false) != 0) {
        ComplainOfDrive(drive);
        return false;
    }
    drive.Length = drive.Reader.Size;
    return true;
}

void CloseDriveSource(DriveSource& drive) {
    DriveClose(drive.Reader);
}

SectorRead ReadDriveSectors(DriveSource& drive, int64_t first, uint32_t count, SectorRun& run,
                            int& error, uint32_t at) {
    if (first < 0 || first + count > UINT32_MAX) {
        return SectorRead::PastEnd;
    }
    const uint16_t status = ReadSectors(drive.Reader, static_cast<uint32_t>(first), count, run, at);
    if (status == 0) {
        return SectorRead::Read;
    }
    // A request past the end fails without naming a reason; one the system failed names it.
    if (status == StatusSectorNotFound && drive.Reader.Error == 0) {
        return SectorRead::PastEnd;
    }
    error = drive.Reader.Error != 0 ? drive.Reader.Error : EIO;
    return SectorRead::Failed;
}

bool FlushDriveBuffer(DriveSource& drive) {
    if (DriveFlushBuffer(drive.Reader) != 0) {
        ComplainOfDrive(drive);
        return false;
    }
    return true;
}
