#include "qivtool/drive_source.h"

#include "qivtool/complain.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace {

void ComplainOfDrive(DriveSource& drive) {
    const int error = drive.Reader.Error;
    if (drive.Reader.HeldBy != MediumHolder::None) {
        ComplainOfDriveBeingWritten(drive.Name);
    } else if (error == ENOTBLK || error == EISDIR) {
        Complain(drive.Name, "neither a block device nor a regular file");
    } else {
        ComplainErrno(drive.Name, error != 0 ? error : EIO);
    }
}

} // namespace

bool OpenDriveSource(const char* name, DriveSource& drive, bool claim) {
    drive = DriveSource{};
    drive.Name = name;
    DriveAttach(drive.Reader, name, false);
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

SectorRead ReadKeptSector(DriveSource& drive, KeptTrack& track, int64_t sector, int64_t sectors,
                          int& error) {
    if (sector < 0 || sector >= sectors) {
        return SectorRead::PastEnd;
    }
    if (track.Count == 0 || sector < track.First || sector >= track.First + track.Count) {
        const int64_t perTrack = track.PerTrack >= 1 && track.PerTrack <= DriveRunSectors
                                     ? track.PerTrack
                                     : int64_t{DriveRunSectors};
        track.First = sector - sector % perTrack;
        track.Count = std::min(perTrack, sectors - track.First);
        std::fill(std::begin(track.ReadAlone), std::end(track.ReadAlone), false);
        int unused = 0;
        track.Whole = track.Count >= 2 &&
                      ReadDriveSectors(drive, track.First, static_cast<uint32_t>(track.Count),
                                       track.Run, unused) == SectorRead::Read;
    }
    if (track.Whole) {
        return SectorRead::Read;
    }
    const uint32_t at = static_cast<uint32_t>(sector - track.First);
    if (!track.ReadAlone[at]) {
        track.ReadAlone[at] = true;
        track.Errors[at] = 0;
        track.Alone[at] = ReadDriveSectors(drive, sector, 1, track.Run, track.Errors[at], at);
    }
    error = track.Errors[at];
    return track.Alone[at];
}

bool FlushDriveBuffer(DriveSource& drive) {
    if (DriveFlushBuffer(drive.Reader) != 0) {
        ComplainOfDrive(drive);
        return false;
    }
    return true;
}
