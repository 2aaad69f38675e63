// compare: a drive, read and never written, against an image, sector by sector.
#include "qivtool/complain.h"
#include "qivtool/drive_source.h"
#include "qivtool/image_source.h"
#include "qivtool/record_check.h"
#include "qivtool/subcommands.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

struct CompareTally {
    int64_t Compared = 0;
    int64_t Differ = 0;
    int64_t Unreadable = 0;   // the drive failed to read the sector
    int64_t PastDrive = 0;    // the drive ends before the sector
    int64_t BadInImage = 0;   // the image's record has a bad checksum
    int64_t MissingImage = 0; // the image ends before the record is complete
};

void ReportDifference(int64_t sector, const uint8_t (&image)[512], const uint8_t (&drive)[512]) {
    int first = -1;
    int count = 0;
    for (int i = 0; i < 512; ++i) {
        if (image[i] != drive[i]) {
            if (first < 0) {
                first = i;
            }
            ++count;
        }
    }
    printf("sector %" PRId64 " (record %" PRId64 "): differs in %d byte%s, the first at byte %d\n",
           sector, sector + 1, count, count == 1 ? "" : "s", first);
}

// Contract: false only when the image cannot be read; every other fault is counted and listed.
bool CompareSectors(const ImageSource& image, DriveSource& drive, CompareTally& tally) {
    const int64_t sectors = SectorRecordsFor(image.HeaderCount);
    CheckedRecord checked;
    uint8_t bytes[512];
    for (int64_t sector = 0; sector < sectors; ++sector) {
        const int64_t number = sector + 1;
        switch (CheckRecord(image, number, checked)) {
        case RecordStatus::ReadFailed:
            return false;
        case RecordStatus::CutShort:
        case RecordStatus::Missing:
            // Nothing to compare from here on.
            tally.MissingImage = sectors - sector;
            PrintMissingRecords(stdout, number, sectors);
            return true;
        case RecordStatus::BadChecksum:
            ++tally.BadInImage;
            PrintRecordFault(stdout, number, checked);
            break;
        case RecordStatus::Good:
            break;
        }
        int error = 0;
        switch (ReadDriveSector(drive, sector, bytes, error)) {
        case SectorRead::Read:
            ++tally.Compared;
            if (memcmp(bytes, checked.Record.Data, sizeof bytes) != 0) {
                ++tally.Differ;
                ReportDifference(sector, checked.Record.Data, bytes);
            }
            break;
        case SectorRead::PastEnd:
            tally.PastDrive = sectors - sector;
            if (tally.PastDrive == 1) {
                printf("sector %" PRId64 ": past the end of %s\n", sector, drive.Name);
            } else {
                printf("sectors %" PRId64 " to %" PRId64 ": past the end of %s\n", sector,
                       sectors - 1, drive.Name);
            }
            return true;
        case SectorRead::Failed:
            ++tally.Unreadable;
            printf("sector %" PRId64 ": cannot be read from %s: %s\n", sector, drive.Name,
                   strerror(error));
            break;
        }
    }
    return true;
}

void PrintCount(int64_t count, const char* what) {
    if (count > 0) {
        printf(", %" PRId64 " %s", count, what);
    }
}

} // namespace

int RunCompare(const char* imageName, const char* driveName) {
    ImageSource image;
    if (!OpenImageSource(imageName, image)) {
        return 1;
    }
    if (!IsDiskSectorCount(image.HeaderCount)) {
        Complain(imageName, "the header count %" PRId32 " is no disk's sector count",
                 image.HeaderCount);
        CloseImageSource(image);
        return 1;
    }
    DriveSource drive;
    if (!OpenDriveSource(driveName, drive)) {
        CloseImageSource(image);
        return 1;
    }
    CompareTally tally;
    const bool read = CompareSectors(image, drive, tally);
    CloseImageSource(image);
    CloseDriveSource(drive);
    if (!read) {
        return 1;
    }
    const int64_t sectors = SectorRecordsFor(image.HeaderCount);
    const int64_t driveSectors = drive.Length / 512;
    if (driveSectors > sectors) {
        printf("%s holds %" PRId64 " sectors, the image %" PRId64
               ": the sectors behind were not compared\n",
               driveName, driveSectors, sectors);
    }
    const bool same = tally.Compared == sectors && tally.Differ == 0 && tally.BadInImage == 0;
    printf("%s and %s: %s: %" PRId64 " of %" PRId64 " sectors compared", imageName, driveName,
           same ? "same" : "NOT the same", tally.Compared, sectors);
    PrintCount(tally.Differ, "differ");
    PrintCount(tally.Unreadable, "unreadable");
    PrintCount(tally.PastDrive, "past the end of the drive");
    PrintCount(tally.MissingImage, "missing from the image");
    PrintCount(tally.BadInImage, "with bad checksums in the image");
    printf("\n");
    return same ? 0 : 1;
}
