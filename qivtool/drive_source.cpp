// A drive that qivtool reads and never writes, each failure said on standard error
// (drive_source.h).
#include "qivtool/drive_source.h"

#include "qivtool/complain.h"

#include <cerrno>

namespace {

void ComplainOfDrive(DriveSource& drive) {
    // Who holds the medium is asked first: a drive that is being written gets words of its own,
    // whatever errno is left in Reader.Error.
    if (drive.Reader.HeldBy != MediumHolder::None) {
        ComplainOfDriveBeingWritten(drive.Name);
    } else {
        ComplainOfDriveFailure(drive.Name, drive.Reader.Error);
    }
}

} // namespace

void ComplainOfDriveFailure(const char* name, int error) {
    if (error == ENOTBLK || error == EISDIR) {
        Complain(name, "neither a block device nor a regular file");
    } else {
        ComplainErrno(name, error != 0 ? error : EIO);
    }
}

bool OpenDriveSource(const char* name, DriveSource& drive, bool claim) {
    // Starts from fresh values, so that no name, length or error of an earlier use is left in it.
    drive = DriveSource{};
    drive.Name = name;
    DriveAttach(drive.Reader, name, false);
    // A failure here or below returns with the drive still attached; OpenFatDisk calls
    // CloseDriveSource after a failed open for that reason.
    if (claim && !ClaimDriveSource(drive)) {
        return false;
    }
    if (DriveOpen(drive.Reader) != 0) {
        ComplainOfDrive(drive);
        return false;
    }
    drive.Length = drive.Reader.Size;
    return true;
}

bool ClaimDriveSource(DriveSource& drive) {
    if (!DriveClaim(drive.Reader)) {
        ComplainOfDrive(drive);
        return false;
    }
    return true;
}

void CloseDriveSource(DriveSource& drive) {
    DriveDetach(drive.Reader);
}

// `error` goes both ways: the drive's errno comes in, and on Failed it leaves as an errno that is
// not 0.
SectorRead SectorReadOf(uint16_t status, int& error) {
    if (status == 0) {
        return SectorRead::Read;
    }
    // A request past the end fails without naming a reason; one the system failed names it.
    if (status == StatusSectorNotFound && error == 0) {
        return SectorRead::PastEnd;
    }
    error = error != 0 ? error : EIO;
    return SectorRead::Failed;
}

SectorRead ReadDriveSectors(DriveSource& drive, int64_t first, uint32_t count, SectorRun& run,
                            int& error, uint32_t at) {
    // The sum is made in 64 bits, so it cannot wrap: first 4294967295 with count 1 gives
    // 4294967296, past what the drive layer's 32-bit sector number is allowed here. `error` keeps
    // the caller's value on this path.
    if (first < 0 || first + count > UINT32_MAX) {
        return SectorRead::PastEnd;
    }
    const uint16_t status = ReadSectors(drive.Reader, static_cast<uint32_t>(first), count, run, at);
    // Must be set before the status is judged: SectorReadOf tells PastEnd from Failed by whether
    // it is 0.
    error = drive.Reader.Error;
    return SectorReadOf(status, error);
}

bool FlushDriveBuffer(DriveSource& drive) {
    if (DriveFlushBuffer(drive.Reader) != 0) {
        ComplainOfDrive(drive);
        return false;
    }
    return true;
}
