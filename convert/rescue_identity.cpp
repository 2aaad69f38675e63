// The checks that the drive and the image hold one disk, made before a sector is written
// (rescue_identity.h).
#include "convert/rescue_identity.h"

#include "convert/rescue_image.h"
#include "disk/boot.h"
#include "image/reader.h"
#include "platform/medium.h"

#include <algorithm>
#include <cstring>

namespace {

RescueOutcome Ended(RescueEnd end) {
    RescueOutcome outcome;
    outcome.End = end;
    return outcome;
}

RescueOutcome Refused(RescueEnd end, int32_t given) {
    RescueOutcome outcome = Ended(end);
    outcome.Given = given;
    return outcome;
}

// Before anything is written, what tells a disk from another of its set is read again and must
// be what the image holds: the tracks of the boot sector, the FATs and the root folder (at most
// this many sectors of them: a FAT16 disk of 65535 sectors keeps 545 there), and this many tracks
// of the data, spread over the disk. Every read is a track, as the rescue reads.
constexpr int64_t SameDiskAreaSectors = 640;
constexpr int64_t SameDiskDataTracks = 8;

enum class Held : uint8_t { Same, Differs, ImageFailed };

// Whether the image holds a sector of the `length` from `first` whole.
bool HoldsAny(const RescueCopy& copy, int64_t first, int64_t length) {
    return std::any_of(copy.Good + first, copy.Good + first + length,
                       [](bool good) { return good; });
}

// Sector `sector` as the drive gave it against its record in the image.
Held AsHeld(RescueCopy& copy, int64_t sector, const uint8_t (&read)[SectorSize]) {
    size_t got = 0;
    if (ReadWrittenRecord(copy.ImageFile, static_cast<int32_t>(sector + 1), copy.Record, got) !=
        0) {
        return Held::ImageFailed;
    }
    return memcmp(read, RecordData(copy.Record), SectorSize) != 0 ? Held::Differs : Held::Same;
}

// The sectors the image holds whole of the track from `first`, read in one request. When the
// request fails, those before `alone` are read on their own (the FATs and the root folder must be
// compared where they read at all); a sector that does not read cannot be told.
RescueOutcome CompareTrack(RescueCopy& copy, RescueEvents& events, int64_t first, int64_t alone) {
    const int64_t length = std::min<int64_t>(copy.Geometry.SectorsPerTrack, copy.Count - first);
    if (!HoldsAny(copy, first, length)) {
        return Ended(RescueEnd::Done);
    }
    if (events.Interrupted()) {
        return Ended(RescueEnd::Interrupted);
    }
    const bool whole = ReadKeptTrack(copy.Source, copy.Track, first, copy.Count);
    for (int64_t k = first; k < first + length; ++k) {
        if (!copy.Good[k] || (!whole && k >= alone)) {
            continue;
        }
        if (KeptSectorAsksTheDrive(copy.Track, k) && events.Interrupted()) {
            return Ended(RescueEnd::Interrupted);
        }
        int error = 0;
        if (ReadKeptSector(copy.Source, copy.Track, k, copy.Count, error) != 0) {
            continue;
        }
        switch (AsHeld(copy, k, KeptSectorBytes(copy.Track, k))) {
        case Held::Same:
            break;
        case Held::Differs:
            return Refused(RescueEnd::OtherSector, static_cast<int32_t>(k));
        case Held::ImageFailed:
            return ImageFailed(copy);
        }
    }
    return Ended(RescueEnd::Done);
}

} // namespace

RescueOutcome ImageApartFromTheDrive(const RescueCopy& copy) {
    if (OnFileSystemOf(copy.ImageUsed, copy.DrivePath)) {
        return Ended(RescueEnd::ImageOnDisk);
    }
    if (copy.ReplacesImage && SameMedium(copy.ImageName, copy.DrivePath)) {
        return Ended(RescueEnd::ImageIsDrive);
    }
    return Ended(RescueEnd::Done);
}

RescueOutcome ChooseGeometry(RescueCopy& copy) {
    const bool driveBootRead = ReadSectors(copy.Source, 0, 1, copy.SectorBuffer) == 0;
    const bool imageBoot = copy.Count > 0 && copy.Good[0];
    uint8_t boot[512] = {};
    if (imageBoot) {
        size_t got = 0;
        if (ReadWrittenRecord(copy.ImageFile, 1, copy.Record, got) != 0) {
            return ImageFailed(copy);
        }
        memcpy(boot, RecordData(copy.Record), sizeof boot);
        if (driveBootRead && memcmp(copy.SectorBuffer.Sectors[0], boot, sizeof boot) != 0) {
            return Ended(RescueEnd::OtherBootSector);
        }
    } else if (driveBootRead) {
        memcpy(boot, copy.SectorBuffer.Sectors[0], sizeof boot);
        memcpy(copy.Boot, boot, sizeof boot);
        copy.BootRead = true;
    }
    const bool bootKnown = imageBoot || driveBootRead;
    const BootSectorFields fields = ParseBootSector(boot);
    const int32_t bootCount =
        bootKnown && fields.BytesPerSector == SectorSize ? fields.TotalSectors : 0;
    const int64_t driveSectors = copy.Source.Size / SectorSize;
    copy.FormatBySize =
        copy.Source.Size % SectorSize == 0 ? FloppyFormatOfCount(driveSectors) : nullptr;

    const int32_t formatCount = copy.Format != nullptr ? copy.Format->TotalSectors : 0;
    if (copy.Count > 0) {
        copy.CountFrom = CountSource::ImageHeader;
        if (copy.Sectors != 0 && copy.Sectors != copy.Count) {
            return Refused(RescueEnd::SectorsDiffer, copy.Sectors);
        }
        if (formatCount != 0 && formatCount != copy.Count) {
            return Refused(RescueEnd::SectorsDiffer, formatCount);
        }
        if (bootCount != 0 && bootCount != copy.Count) {
            return Refused(RescueEnd::OtherCount, bootCount);
        }
    } else if (copy.Sectors != 0) {
        copy.Count = copy.Sectors;
        copy.CountFrom = CountSource::CommandLine;
        if (formatCount != 0 && formatCount != copy.Count) {
            return Refused(RescueEnd::SectorsDiffer, formatCount);
        }
    } else if (formatCount != 0) {
        copy.Count = formatCount;
        copy.CountFrom = CountSource::Format;
    } else if (bootCount != 0) {
        copy.Count = bootCount;
        copy.CountFrom = CountSource::BootSector;
    } else if (copy.FormatBySize != nullptr) {
        copy.Count = copy.FormatBySize->TotalSectors;
        copy.CountFrom = CountSource::DriveSize;
    } else {
        copy.BootRead = driveBootRead;
        return Ended(RescueEnd::CountUnknown);
    }
    // A boot sector that gives another count (one --sectors overrides) is not the disk's: its
    // geometry is not taken. A format named on the command line is the disk's, whatever its
    // boot sector gives.
    const bool bootIsTheDisks = copy.Format == nullptr && bootCount != 0 && bootCount == copy.Count;
    copy.Geometry = GeometryOf(bootIsTheDisks ? &fields : nullptr, copy.Count);
    if (copy.Geometry.Source == GeometrySource::Assumed && copy.FormatBySize != nullptr) {
        copy.Geometry = GeometryOf(nullptr, copy.FormatBySize->TotalSectors);
    }
    copy.Track.PerTrack = copy.Geometry.SectorsPerTrack;
    // Past the boot sector, each sector is read under its own number or not at all. What the
    // disk's geometry is: the format named, or the boot sector's; a count from the drive's size
    // alone is the drive's own geometry.
    DiskShape shape;
    if (copy.Format != nullptr) {
        shape = ShapeOfFormat(*copy.Format);
    } else if (bootIsTheDisks) {
        shape = ShapeOfBoot(fields);
    } else {
        return Ended(RescueEnd::Done);
    }
    copy.DriveGeometry = FitDriveToDisk(copy.Source, shape);
    if (copy.DriveGeometry.Fit == GeometryFit::Differs) {
        return Ended(RescueEnd::GeometryDiffers);
    }
    return Ended(RescueEnd::Done);
}

RescueOutcome SameDiskAsTheImage(RescueCopy& copy, RescueEvents& events) {
    if (MissingSectors(copy) == copy.Count) {
        return Ended(RescueEnd::Done);
    }
    const int64_t perTrack = copy.Geometry.SectorsPerTrack;
    uint32_t area = 0;
    if (copy.Good[0]) {
        size_t got = 0;
        if (ReadWrittenRecord(copy.ImageFile, 1, copy.Record, got) != 0) {
            return ImageFailed(copy);
        }
        area = SystemAreaSectors(ParseBootSector(RecordData(copy.Record)));
    } else if (copy.BootRead) {
        area = SystemAreaSectors(ParseBootSector(copy.Boot));
    }
    // A boot sector whose layout does not fit the disk is no FAT disk's.
    const bool fat = area > 0 && static_cast<int64_t>(area) < copy.Count;
    const int64_t areaEnd =
        std::min<int64_t>({fat ? area : perTrack, SameDiskAreaSectors, copy.Count});
    for (int64_t first = 0; first < areaEnd; first += perTrack) {
        const RescueOutcome compared = CompareTrack(copy, events, first, areaEnd);
        if (compared.End != RescueEnd::Done) {
            return compared;
        }
    }
    // The data: tracks behind the area that hold a sector of the image, evenly spread.
    const int64_t firstData = (areaEnd + perTrack - 1) / perTrack * perTrack;
    int64_t candidates = 0;
    for (int64_t first = firstData; first < copy.Count; first += perTrack) {
        const int64_t length = std::min(perTrack, copy.Count - first);
        candidates += HoldsAny(copy, first, length);
    }
    const int64_t step = std::max<int64_t>(candidates / SameDiskDataTracks, 1);
    int64_t seen = 0;
    int64_t compared = 0;
    for (int64_t first = firstData; first < copy.Count && compared < SameDiskDataTracks;
         first += perTrack) {
        const int64_t length = std::min(perTrack, copy.Count - first);
        if (!HoldsAny(copy, first, length) || seen++ % step != 0) {
            continue;
        }
        ++compared;
        const RescueOutcome outcome = CompareTrack(copy, events, first, first);
        if (outcome.End != RescueEnd::Done) {
            return outcome;
        }
    }
    return Ended(RescueEnd::Done);
}
