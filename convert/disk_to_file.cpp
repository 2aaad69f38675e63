#include "convert/disk_to_file.h"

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

uint16_t ReadCurrentSector() {
    return ReadSectors(SectorBuffer, static_cast<uint16_t>(DriveSelect), 1,
                       static_cast<uint16_t>(CurrentSector));
}

void AskBeforeOverwriting() {
    if (!FileExists(ImageName())) {
        return;
    }
    WriteLine("File exists. Overwrite? (Y/N): ");
    char key = static_cast<char>(ReadOneKey());
    if (key >= 'a' && key <= 'z') {
        key = static_cast<char>(key - 'a' + 'A');
    }
    OverwriteAnswer = key;
    if (OverwriteAnswer != 'Y') {
        FatalError("Aborting.");
    }
}

// Writes the staged sectors to the image file, each behind its checksum, one record each.
void FlushToFile() {
    static constexpr std::string_view FlushText = " Writting buffer:     ";
    WriteText(FlushText);
    const int16_t batchCount = static_cast<int16_t>(NextSlot - 1);
    for (FlushSlot = 1; FlushSlot <= batchCount; ++FlushSlot) {
        PutBackspaces(4);
        PutInteger(FlushSlot, 4);
        EndWrite();
        UnstageSector(FlushSlot);
        RecordBuffer.Check = SectorChecksum();
        memcpy(RecordBuffer.Data, SectorBuffer, SectorSize);
        CheckIo(SeekRecord(NextRecord));
        CheckIo(WriteRecord());
        ++NextRecord;
    }
    PutErase(static_cast<int>(FlushText.size()));
    EndWrite();
    NextSlot = 1;
}

} // namespace

void DiskToFile() {
    AskBeforeOverwriting();
    NextRecord = 1;
    NextSlot = 1;

    memset(SectorBuffer, '0', SectorSize);
    CurrentSector = 0;
    TransferStatus = ReadCurrentSector();
    if (TransferStatus != 0) {
        ReportNoDisk();
        return;
    }
    ParseBootSector();
    if (BootParameters.BytesPerSector != SectorSize) {
        FatalError("This disk has an unknown bytes per sector.");
    }
    const int16_t totalSectors = BootParameters.TotalSectors;

    // Only now, with every refusal behind, is an existing file cut to length 0.
    CheckIo(CreateImage(ImageName()));
    RecordBuffer.Check = totalSectors;
    memset(RecordBuffer.Data, 0, sizeof RecordBuffer.Data);
    CheckIo(SeekRecord(0));
    CheckIo(WriteRecord());

    ShowHeading("Total sectors to read: ", totalSectors);
    if (totalSectors >= 1) {
        const int16_t lastIndex = static_cast<int16_t>(totalSectors - 1);
        for (CurrentSector = 0;; ++CurrentSector) {
            TransferStatus = ReadCurrentSector();
            if (TransferStatus != 0) {
                RetryUntilDone(ReadCurrentSector, " There was a problem reading the disk.");
            }
            ShowProgress(CurrentSector, totalSectors, CurrentSector);
            StageSector(NextSlot, SectorBuffer);
            ++NextSlot;
            if (NextSlot == StagingSlots + 1 || CurrentSector == lastIndex) {
                FlushToFile();
            }
            if (CurrentSector == lastIndex) {
                break;
            }
        }
    }
    CheckIo(CloseImage());
}
