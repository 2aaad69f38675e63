// Whether a name given for either side of compare is an image or a drive.
#include "qivtool/disk_kind.h"

#include "image/raw_disk.h"
#include "qivtool/drive_source.h"

#include <memory>

DiskKind KindOfDisk(const char* name) {
    const auto drive = std::make_unique<DriveSource>();
    // Only looked at: the side that is read as a drive is claimed when it is read.
    if (!OpenDriveSource(name, *drive, false)) {
        return DiskKind::Unusable;
    }
    const bool regular = drive->Reader.Regular;
    CloseDriveSource(*drive);
    int32_t count = 0;
    return regular && IsQivImageFile(name, count) ? DiskKind::Image : DiskKind::Drive;
}
