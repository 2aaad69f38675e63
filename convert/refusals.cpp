/*
 * Two checks return quietly when the copy may go on and otherwise call FatalError; a third
 * function only reports why a drive failed.
 */
#include "convert/refusals.h"

#include "disk/boot.h"
#include "disk/sectors.h"
#include "front/messages.h"
#include "image/record.h"

void RefuseImageOnDrive(const char* imageName, uint16_t drive) {
    const char* workName = WorkNameOfImage(imageName);
    if (DriveIsFile(drive, imageName) || (workName != nullptr && DriveIsFile(drive, workName))) {
        FatalError("The image file is the disk in the drive itself.");
    }
}

void RefuseUncountedDisk() {
    if (BootParameters.TotalSectors != 0) {
        return;
    }
    // Reads the raw buffer, not the parsed fields, so SectorBuffer must still hold the boot sector
    // BootParameters came from.
    if (LargeSectorCount(SectorBuffer) != 0) {
        FatalError("This disk has more sectors than an image file can hold.");
    }
    FatalError("This disk gives no sector count.");
}

void ReportWhyNoDisk(uint16_t drive) {
    ReportReason(DriveName(drive), DriveFailureReason(drive));
}
