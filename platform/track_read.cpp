// A disk read a track a request, sector by sector where the request fails (track_read.h).
#include "platform/track_read.h"

#include <algorithm>
#include <iterator>

namespace {

// The range is half open: a track with First 18 and Count 18 holds sectors 18 to 35. Count 0 holds
// nothing, whatever First still says.
bool Holds(const KeptTrack& track, int64_t sector) {
    return track.Count > 0 && sector >= track.First && sector < track.First + track.Count;
}

// One request of `count` sectors from `first` into run.Sectors[at ..]; a sector number the drive
// layer cannot address lies past every drive's end.
uint16_t Request(Drive& drive, int64_t first, int64_t count, SectorRun& run, int64_t at,
                 int& error) {
    // This test also keeps the two casts below from losing bits. The error is 0 because the drive
    // was not asked.
    if (first < 0 || first + count > UINT32_MAX) {
        error = 0;
        return StatusSectorNotFound;
    }
    const uint16_t status =
        ReadSectors(drive, static_cast<uint32_t>(first), static_cast<uint32_t>(count), run,
                    static_cast<uint32_t>(at));
    // The drive's errno is taken only after a failure, so a good read never passes on an old one.
    error = status == 0 ? 0 : drive.Error;
    return status;
}

} // namespace

bool ReadKeptTrack(Drive& drive, KeptTrack& track, int64_t sector, int64_t sectors) {
    if (sector < 0 || sector >= sectors) {
        return false;
    }
    // A kept track whose request failed answers false here without being asked for again; its
    // sectors are then read one by one.
    if (Holds(track, sector)) {
        return track.Whole;
    }
    const int64_t perTrack = track.PerTrack >= 1 && track.PerTrack <= DriveRunSectors
                                 ? track.PerTrack
                                 : int64_t{DriveRunSectors};
    // With 18 sectors a track, sector 40 gives First 36 and Count 18. On a disk of 1450 sectors,
    // sector 1445 gives First 1440 and Count 10, cut at the disk's end.
    track.First = sector - sector % perTrack;
    track.Count = std::min(perTrack, sectors - track.First);
    // The marks belong to the track kept before. Status and Errors may stay stale, because they
    // are read only where ReadAlone is set.
    std::fill(std::begin(track.ReadAlone), std::end(track.ReadAlone), false);
    int error = 0;
    const uint16_t status = Request(drive, track.First, track.Count, track.Run, 0, error);
    track.Whole = status == 0;
    if (track.Count == 1) {
        track.ReadAlone[0] = true;
        track.Status[0] = status;
        track.Errors[0] = error;
    }
    return track.Whole;
}

uint16_t ReadKeptSector(Drive& drive, KeptTrack& track, int64_t sector, int64_t sectors,
                        int& error) {
    error = 0;
    if (sector < 0 || sector >= sectors) {
        return StatusSectorNotFound;
    }
    if (ReadKeptTrack(drive, track, sector, sectors)) {
        return 0;
    }
    // ReadKeptTrack has just made this track the kept one, so the index lies within 0 to Count -
    // 1.
    const int64_t at = sector - track.First;
    if (!track.ReadAlone[at]) {
        return RereadKeptSector(drive, track, sector, error);
    }
    error = track.Errors[at];
    return track.Status[at];
}

bool KeptSectorAsksTheDrive(const KeptTrack& track, int64_t sector) {
    return !Holds(track, sector) || (!track.Whole && !track.ReadAlone[sector - track.First]);
}

uint16_t RereadKeptSector(Drive& drive, KeptTrack& track, int64_t sector, int& error) {
    if (!Holds(track, sector)) {
        error = 0;
        return StatusGeneralFailure;
    }
    const int64_t at = sector - track.First;
    track.ReadAlone[at] = true;
    // The sector goes to its own place in the run, and the outcome is kept even when it is a
    // failure.
    track.Status[at] = Request(drive, sector, 1, track.Run, at, track.Errors[at]);
    error = track.Errors[at];
    return track.Status[at];
}

void ForgetKeptTrack(KeptTrack& track) {
    // Count 0 is what makes Holds refuse every sector; the next ReadKeptTrack sets the other
    // fields anew.
    track.Count = 0;
    track.Whole = false;
}
