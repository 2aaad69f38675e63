#pragma once
// A drive read without ever being written, through the one drive layer: a block device, read past
// the page cache so that each read reports what the medium did to its sectors, or a regular file
// holding a raw disk image. Every failure is said on standard error.
#include "platform/drive.h"

#include <cstdint>

struct DriveSource {
    const char* Name = nullptr;
    Drive Reader;
    int64_t Length = 0; // bytes the drive holds, as far as the system can tell
};

// On failure the reason is on standard error. The drive is claimed for reading first
// (DriveClaim): a disk another program is writing is not read; without `claim`, ClaimDriveSource
// must follow before anything is read of it but what tells whether it is a drive at all.
bool OpenDriveSource(const char* name, DriveSource& drive, bool claim = true);
bool ClaimDriveSource(DriveSource& drive);
void CloseDriveSource(DriveSource& drive);

enum class SectorRead {
    Read,    // every byte asked for
    PastEnd, // the drive ends before or inside the sectors
    Failed,  // the read failed; `error` holds errno
};

// `count` sectors from `first` in one drive request into run.Sectors[at ..]: a track.
SectorRead ReadDriveSectors(DriveSource& drive, int64_t first, uint32_t count, SectorRun& run,
                            int& error, uint32_t at = 0);

// The track of a drive read last, kept for the sectors asked for after it: read in one request
// when a sector of it is first asked for, as the copies read a disk; when that request fails, each
// of its sectors is read alone, once, when it is asked for, so that only those that fail on their
// own are lost and none is asked for twice.
struct KeptTrack {
    uint32_t PerTrack = 18; // 1 to DriveRunSectors
    int64_t First = 0;
    int64_t Count = 0;  // 0: nothing kept
    bool Whole = false; // read in its one request
    // Each sector's own read, once the track's request failed.
    bool ReadAlone[DriveRunSectors] = {};
    SectorRead Alone[DriveRunSectors] = {};
    int Errors[DriveRunSectors] = {};
    SectorRun Run;
};

// Sector `sector` of a disk of `sectors` sectors: Read with its bytes at
// KeptSectorBytes(track, sector), PastEnd, or Failed with `error` set.
SectorRead ReadKeptSector(DriveSource& drive, KeptTrack& track, int64_t sector, int64_t sectors,
                          int& error);
inline const uint8_t (&KeptSectorBytes(const KeptTrack& track, int64_t sector))[DriveSectorBytes] {
    return track.Run.Sectors[sector - track.First];
}

// Drops the floppy driver's track buffer, so that what is read next comes from the medium;
// nothing to do on any other drive. On failure the reason is on standard error.
bool FlushDriveBuffer(DriveSource& drive);
