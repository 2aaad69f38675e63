/*
 * Settles how many sectors a rescue covers and how long a track is, out of sources that may be
 * missing or disagree. The drive's sector 0 is read first and compared with the image's stored
 * copy, so a swapped disk is refused before anything is derived from it. The count then comes from
 * the first source that has one: the image's header, --sectors, the boot sector, the drive's size.
 * The track length is chosen separately, so the two can have different sources, which CountSource
 * and TrackSource record. A refusal is reported and returned as false.
 */
#include "qivtool/rescue_geometry.h"

#include "disk/boot.h"
#include "qivtool/complain.h"
#include "qivtool/floppy_format.h"
#include "qivtool/sector_count.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

namespace {

// The BIOS limits, beyond which a boot sector's geometry is not taken as a disk's.
constexpr unsigned MostSectorsPerTrack = 63;
constexpr unsigned MostHeads = 255;
constexpr unsigned DefaultSectorsPerTrack = 18;

// 0 stands for "gives no count", which is also the result for a sector size other than 512, since
// the rescue counts in 512-byte sectors throughout.
int32_t SaneCount(const BootSectorFields& boot) {
    return boot.BytesPerSector == 512 ? BootSectorCount(boot) : 0;
}

// Track length and heads are accepted or rejected together: 0 means that neither may be used, so
// the caller can take HeadsOf without testing it again.
unsigned SaneSectorsPerTrack(const BootSectorFields& boot) {
    const unsigned heads = HeadsOf(boot);
    if (SaneCount(boot) == 0 || boot.SectorsPerTrack < 1 ||
        boot.SectorsPerTrack > MostSectorsPerTrack || heads < 1 || heads > MostHeads) {
        return 0;
    }
    return boot.SectorsPerTrack;
}

} // namespace

bool ChooseRescueGeometry(DriveSource& drive, const RescueImage& image, int32_t sectors,
                          RescueGeometry& geometry) {
    geometry = RescueGeometry{};
    uint8_t driveBoot[512];
    int error = 0;
    const bool driveBootRead = ReadDriveSector(drive, 0, driveBoot, error) == SectorRead::Read;
    const bool imageBoot = image.Count > 0 && image.Good[0];
    // The comparison needs both copies. With an image that has no good sector 0 yet, or a drive
    // that cannot read its own, the rescue goes on without it.
    if (imageBoot && driveBootRead &&
        memcmp(driveBoot, image.BootRecord.Data, sizeof driveBoot) != 0) {
        Complain(drive.Name, "holds another disk: its boot sector is not the one in %s",
                 image.Name.c_str());
        return false;
    }
    const bool bootKnown = imageBoot || driveBootRead;
    uint8_t boot[512] = {};
    if (imageBoot) {
        memcpy(boot, image.BootRecord.Data, sizeof boot);
    } else if (driveBootRead) {
        memcpy(boot, driveBoot, sizeof boot);
        // Handed back only when the image lacks a good copy, so that the sector just read can be
        // stored without a second read.
        memcpy(geometry.Boot, driveBoot, sizeof driveBoot);
        geometry.BootRead = true;
    }
    const BootSectorFields fields = ParseBootFields(boot);
    const int32_t bootCount = bootKnown ? SaneCount(fields) : 0;
    // A length of 1474560 bytes gives 2880 sectors. One that is no multiple of 512 is not looked
    // up as a format at all.
    const int64_t driveSectors = drive.Length / 512;
    const FloppyGeometry* bySize =
        drive.Length % 512 == 0 ? FloppyGeometryFor(driveSectors) : nullptr;

    if (image.Count > 0) {
        geometry.Count = image.Count;
        geometry.CountSource = "the image's header";
        if (sectors != 0 && sectors != image.Count) {
            Complain(image.Name.c_str(),
                     "holds %" PRId32 " sectors, not the %" PRId32 " that --sectors gives",
                     image.Count, sectors);
            return false;
        }
        if (bootCount != 0 && bootCount != image.Count) {
            Complain(drive.Name,
                     "holds another disk: its boot sector gives %" PRId32
                     " sectors, the image %" PRId32,
                     bootCount, image.Count);
            return false;
        }
    } else if (sectors != 0) {
        geometry.Count = sectors;
        geometry.CountSource = "--sectors";
    } else if (bootCount != 0) {
        geometry.Count = bootCount;
        geometry.CountSource = "the boot sector";
    } else if (bySize != nullptr) {
        geometry.Count = bySize->TotalSectors;
        geometry.CountSource = std::string("the drive's size (") + bySize->Name + ")";
    } else {
        Complain(drive.Name,
                 "the disk's sector count is not known: %s, and the drive's size fits no floppy "
                 "format; give it with --sectors N",
                 driveBootRead ? "its boot sector gives none" : "its boot sector does not read");
        return false;
    }

    const unsigned bootTrack = bootKnown ? SaneSectorsPerTrack(fields) : 0;
    const FloppyGeometry* byCount = FloppyGeometryFor(geometry.Count);
    if (bootTrack != 0) {
        geometry.SectorsPerTrack = bootTrack;
        geometry.Heads = HeadsOf(fields);
        geometry.TrackSource = "the boot sector";
    } else if (byCount != nullptr || bySize != nullptr) {
        // The format of the disk's own count goes before that of the drive's size, which can
        // differ from it.
        const FloppyGeometry* format = byCount != nullptr ? byCount : bySize;
        geometry.SectorsPerTrack = format->SectorsPerTrack;
        geometry.Heads = format->Heads;
        geometry.TrackSource = std::string("a ") + format->Name + " floppy's";
    } else {
        // Heads keeps the 2 that RescueGeometry starts with.
        geometry.SectorsPerTrack = DefaultSectorsPerTrack;
        geometry.TrackSource = "none known";
    }
    geometry.SectorsPerTrack = std::min<unsigned>(geometry.SectorsPerTrack, DriveRequestSectors);
    // A warning and no refusal: the sectors within the drive's reach can still be rescued. A
    // length of 0 tells nothing, so it is not compared.
    if (driveSectors > 0 && driveSectors < geometry.Count) {
        Complain(drive.Name,
                 "holds %" PRId64 " sectors, fewer than the %" PRId32
                 " of the disk: those behind cannot be read from it",
                 driveSectors, geometry.Count);
    }
    return true;
}
