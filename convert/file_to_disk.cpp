#include "convert/file_to_disk.h"

#include "convert/progress.h"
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

int16_t LastIndex = 0;

// One write of the next disk sector. The last sector of the disk also makes every write durable,
// so a failed sync is a failed write of that sector and is retried like one.
uint16_t WriteNextSector() {
    const uint16_t drive = static_cast<uint16_t>(DriveSelect);
    uint16_t status = WriteSectors(SectorBuffer, drive, 1, static_cast<uint16_t>(NextDiskSector));
    if (status == 0 && NextDiskSector == LastIndex) {
        status = CommitSectors(drive);
    }
    return status;
}

void ReportBadRecord() {
    // The record that failed: it holds sector CurrentSector.
    const int32_t record = CurrentSector + 1;
    CheckRange(record, 0, 65535);
    static constexpr std::string_view Prefix = "CRC failer on record #";
    char message[Prefix.size() + 8];
    const PaddedNumber number = PadNumber(static_cast<uint16_t>(record));
    memcpy(message, Prefix.data(), Prefix.size());
    memcpy(message + Prefix.size(), number.Chars, number.Length);
    FatalError(std::string_view(message, Prefix.size() + number.Length));
}

// Writes the staged sectors to the disk in slot order.
void FlushToDisk(int16_t batchCount, int16_t totalSectors) {
    for (FlushSlot = 1; FlushSlot <= batchCount; ++FlushSlot) {
        UnstageSector(FlushSlot);
        TransferStatus = WriteNextSector();
        if (TransferStatus != 0) {
            RetryUntilDone(WriteNextSector, "There was a problem writing to the disk.");
        }
        ++NextDiskSector;
        ShowProgress(NextDiskSector, totalSectors, NextDiskSector);
    }
}

} // namespace

void FileToDisk() {
    if (!FileExists(ImageName())) {
        FatalError("File not found.");
    }
    memset(SectorBuffer, '0', SectorSize);
    CurrentSector = 0;
    TransferStatus = ReadSectors(SectorBuffer, static_cast<uint16_t>(DriveSelect), 1, 0);
    if (TransferStatus != 0) {
        ReportNoDisk();
        return;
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
    const int16_t totalSectors = BootParameters.TotalSectors;
    if (static_cast<int32_t>(totalSectors) != RecordBuffer.Check) {
        FatalError("Size of disk does not match size of stored data.");
    }

    ShowHeading("Total sectors to write: ", totalSectors);
    if (totalSectors >= 1) {
        LastIndex = static_cast<int16_t>(totalSectors - 1);
        for (CurrentSector = 0;; ++CurrentSector) {
            CheckIo(SeekRecord(CurrentSector + 1));
            CheckIo(ReadRecord());
            StageSector(NextSlot, RecordBuffer.Data);
            memcpy(SectorBuffer, RecordBuffer.Data, SectorSize);
            // No sector of a batch reaches the disk before every record of it has passed.
            if (SectorChecksum() != RecordBuffer.Check) {
                ReportBadRecord();
            }
            ++NextSlot;
            if (NextSlot == StagingSlots + 1 || CurrentSector >= LastIndex) {
                FlushToDisk(static_cast<int16_t>(NextSlot - 1), totalSectors);
                NextSlot = 1;
            }
            if (CurrentSector == LastIndex) {
                break;
            }
        }
    }
    CheckIo(CloseImage());
}
