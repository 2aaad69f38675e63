#include "convert/file_to_disk.h"

#include "convert/progress.h"
#include "convert/refusals.h"
#include "convert/staging.h"
#include "disk/boot.h"
#include "disk/sectors.h"
#include "front/command_line.h"
#include "front/console.h"
#include "front/ending.h"
#include "front/file_exists.h"
#include "front/image_name.h"
#include "front/messages.h"
#include "image/checksum.h"
#include "image/record.h"

#include <cstring>

namespace {

constexpr std::string_view WriteFailure = "There was a problem writing to the disk.";

uint16_t WriteNextSector() {
    return WriteSectors(SectorBuffer, static_cast<uint16_t>(DriveSelect), 1,
                        static_cast<uint16_t>(NextDiskSector));
}

void ReportBadRecord(int32_t record) {
    CheckRange(record, 0, 65535);
    static constexpr std::string_view Prefix = "CRC failer on record #";
    char message[Prefix.size() + 8];
    const PaddedNumber number = PadNumber(static_cast<uint16_t>(record));
    memcpy(message, Prefix.data(), Prefix.size());
    memcpy(message + Prefix.size(), number.Chars, number.Length);
    FatalError(std::string_view(message, Prefix.size() + number.Length));
}

// Reads record `record` into RecordBuffer and SectorBuffer; ends the program when the record is
// not all there or its checksum is wrong.
void ReadCheckedRecord(int32_t record) {
    CheckIo(SeekRecord(record));
    CheckIo(ReadRecord());
    memcpy(SectorBuffer, RecordBuffer.Data, SectorSize);
    if (SectorChecksum() != RecordBuffer.Check) {
        ReportBadRecord(record);
    }
}

// Before the first sector is written, the whole image is read once: a record missing or damaged
// anywhere stops the copy while the disk is still as it was. The image is read again for the
// copy itself rather than held, so memory stays the same for every size.
void ProveWholeImage(int32_t totalSectors) {
    for (int32_t record = 1; record <= totalSectors; ++record) {
        ReadCheckedRecord(record);
    }
}

// Writes the staged sectors to the disk in slot order.
void FlushToDisk(int32_t batchCount, int32_t totalSectors) {
    for (FlushSlot = 1; FlushSlot <= batchCount; ++FlushSlot) {
        UnstageSector(FlushSlot);
        TransferStatus = WriteNextSector();
        if (TransferStatus != 0 && !RetryUntilDone(WriteNextSector)) {
            FatalError(WriteFailure);
        }
        ++NextDiskSector;
        ShowProgress(NextDiskSector, totalSectors, NextDiskSector);
    }
}

} // namespace

bool FileToDisk() {
    const uint16_t drive = static_cast<uint16_t>(DriveSelect);
    if (!FileExists(ImageName())) {
        FatalError("File not found.");
    }
    RefuseImageOnDrive(ImageName(), drive);
    memset(SectorBuffer, '0', SectorSize);
    CurrentSector = 0;
    TransferStatus = ReadSectors(SectorBuffer, drive, 1, 0);
    if (TransferStatus != 0) {
        ReportNoDisk();
        ReportWhyNoDisk(drive);
        return false;
    }
    ParseBootSector();
    NextSlot = 1;
    NextDiskSector = 0;

    CheckIo(OpenImage(ImageName()));
    CheckIo(SeekRecord(0));
    CheckIo(ReadRecord());
    if (BootParameters.BytesPerSector != SectorSize) {
        FatalError("This disk has unknown sector size.");
    }
    RefuseUncountedDisk();
    const int32_t totalSectors = BootParameters.TotalSectors;
    int64_t driveSectors = 0;
    if (totalSectors != RecordBuffer.Check ||
        (DriveSectorCount(drive, driveSectors) && driveSectors < totalSectors)) {
        FatalError("Size of disk does not match size of stored data.");
    }

    ShowHeading("Total sectors to write: ", totalSectors);
    ProveWholeImage(totalSectors);
    const int32_t lastIndex = totalSectors - 1;
    for (CurrentSector = 0;; ++CurrentSector) {
        // Read and checked again: the image may have changed since it was proved whole, and no
        // sector of a batch reaches the disk before every record of it has passed.
        ReadCheckedRecord(CurrentSector + 1);
        StageSector(NextSlot, RecordBuffer.Data);
        ++NextSlot;
        if (NextSlot == StagingSlots + 1 || CurrentSector >= lastIndex) {
            FlushToDisk(NextSlot - 1, totalSectors);
            NextSlot = 1;
        }
        if (CurrentSector == lastIndex) {
            break;
        }
    }
    // A failed sync is final: the system reports a lost write once, so a second sync would prove
    // nothing.
    if (CommitSectors(drive) != 0) {
        FatalError(WriteFailure);
    }
    CheckIo(CloseImage());
    return true;
}
