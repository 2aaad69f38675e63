#pragma once
// A disk read a track a request, and sector by sector where that request fails: how /DF, the
// rescue, and qivtool's compare, files and get read a drive. The track read last is kept for the
// sectors asked for after it, so that no sector is asked of the drive twice.
#include "platform/drive.h"

#include <cstdint>

struct KeptTrack {
    uint32_t PerTrack = 18; // sectors a track: 1 to DriveRunSectors (any other value reads by
                            // DriveRunSectors)
    int64_t First = 0;
    int64_t Count = 0;  // 0: nothing kept
    bool Whole = false; // read in its one request
    // Each sector's own read, once the track's request failed (or the track is one sector).
    bool ReadAlone[DriveRunSectors] = {};
    uint16_t Status[DriveRunSectors] = {};
    int Errors[DriveRunSectors] = {};
    SectorRun Run;
};

// Contract: 0 with the bytes of `sector` of a disk of `sectors` at KeptSectorBytes, or the status
// of the sector's own read that failed with its errno in `error` (StatusSectorNotFound and 0: the
// disk or the drive ends before it). A failed track request is no attempt of any of its sectors:
// each is then read on its own, once, when it is first asked for.
uint16_t ReadKeptSector(Drive& drive, KeptTrack& track, int64_t sector, int64_t sectors,
                        int& error);

// The track of `sector` in one request, unless it is the one kept; true when it read whole. A
// track of one sector is asked for as that sector's own read.
bool ReadKeptTrack(Drive& drive, KeptTrack& track, int64_t sector, int64_t sectors);

// True when ReadKeptSector of `sector` would ask the drive, not answer from the track kept.
bool KeptSectorAsksTheDrive(const KeptTrack& track, int64_t sector);

// The sector's own read once more (a retry), into its place in the track kept, which must hold
// it; ReadKeptSector answers with this read from then on.
uint16_t RereadKeptSector(Drive& drive, KeptTrack& track, int64_t sector, int& error);

// Nothing kept: the next request asks the drive.
void ForgetKeptTrack(KeptTrack& track);

inline const uint8_t (&KeptSectorBytes(const KeptTrack& track, int64_t sector))[DriveSectorBytes] {
    return track.Run.Sectors[sector - track.First];
}
