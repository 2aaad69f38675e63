#include "convert/refusals.h"

#include "disk/boot.h"
#include "disk/sectors.h"
#include "front/messages.h"
#include "platform/files.h"

void RefuseImageOnDrive(const char* imageName, uint16_t drive) {
    static char workName[FileNameCapacity];
    if (DriveIsFile(drive, imageName) ||
        (FileWorkName(imageName, workName, sizeof workName) && DriveIsFile(drive, workName))) {
        FatalError("The image file is the disk in the drive itself.");
    }
}

void RefuseUncountedDisk() {
    if (BootParameters.TotalSectors != 0) {
        return;
    }
    if (LargeSectorCount(SectorBuffer) != 0) {
        FatalError("This disk has more sectors than an image file can hold.");
    }
    FatalError("This disk gives no sector count.");
}

void ReportWhyNoDisk(uint16_t drive) {
    ReportReason(DriveName(drive), DriveFailureReason(drive));
}
