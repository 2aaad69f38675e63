#include "convert/disk_to_file.h"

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

#include <algorithm>
#include <cstring>

namespace {

uint16_t ReadCurrentSector() {
    return ReadSectors(SectorBuffer, static_cast<uint16_t>(DriveSelect), 1,
                       static_cast<uint16_t>(CurrentSector));
}

// The track that was read in one request, and whether that request succeeded.
struct ReadTrack {
    int32_t First = 0;
    int32_t Count = 0;
    bool Read = false;
};

// The first read of CurrentSector. Its whole track (as much of it as the disk holds) is read in
// one request when the copy reaches it; a sector of a track so read is taken from it. A request
// that failed is no attempt of any of its sectors: each is then read on its own, with the status
// of its own read.
uint16_t FirstReadOfSector(ReadTrack& track, int32_t trackLength, int32_t totalSectors) {
    if (CurrentSector < track.First || CurrentSector >= track.First + track.Count) {
        track.First = CurrentSector - CurrentSector % trackLength;
        track.Count = std::min(trackLength, totalSectors - track.First);
        track.Read =
            track.Count >= 2 &&
            TransferTrack(static_cast<uint16_t>(DriveSelect), static_cast<uint32_t>(track.First),
                          static_cast<uint16_t>(track.Count), false) == 0;
    }
    if (!track.Read) {
        return ReadCurrentSector();
    }
    const int32_t index = CurrentSector - track.First;
    CheckRange(index, 0, TrackCapacity - 1);
    memcpy(SectorBuffer, TrackBuffer[index], SectorSize);
    return 0;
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

constexpr std::string_view BeingWritten = "Another program is writing this image file now.";

// Slot `slot` as the next sector record of the image file, behind its checksum; the failure code
// of the seek or the write.
uint16_t StoreStagedRecord(int32_t slot) {
    UnstageSector(slot);
    RecordBuffer.Check = SectorChecksum();
    memcpy(RecordBuffer.Data, SectorBuffer, SectorSize);
    uint16_t code = SeekRecord(NextRecord);
    if (code == 0) {
        code = WriteRecord();
    }
    ++NextRecord;
    return code;
}

// Writes the staged sectors to the image file, each behind its checksum, the whole batch in one
// call. The counter shows every record in turn, up to the one that failed to be stored.
void FlushToFile() {
    static constexpr std::string_view FlushText = " Writting buffer:     ";
    WriteText(FlushText);
    const int32_t batchCount = NextSlot - 1;
    CheckRange(batchCount, 0, RecordBatchSize);
    for (int32_t slot = 1; slot <= batchCount; ++slot) {
        UnstageSector(slot);
        RecordBuffer.Check = SectorChecksum();
        memcpy(RecordBuffer.Data, SectorBuffer, SectorSize);
        EncodeRecord(RecordBuffer, RecordBatch[slot - 1]);
    }
    int32_t stored = 0;
    const uint16_t code = WriteRecords(NextRecord, batchCount, stored);
    for (FlushSlot = 1; FlushSlot <= batchCount; ++FlushSlot) {
        PutBackspaces(4);
        PutInteger(FlushSlot, 4);
        EndWrite();
        if (FlushSlot > stored) {
            CheckIo(code);
        }
        ++NextRecord;
    }
    PutErase(static_cast<int>(FlushText.size()));
    EndWrite();
    NextSlot = 1;
}

// A copy that stops at a sector that never reads keeps every sector read before it: the image
// being written holds them, durable, for a later attempt to start from. The copy has failed
// already; a failure here only keeps fewer.
void KeepStagedSectors() {
    for (int32_t slot = 1; slot < NextSlot; ++slot) {
        if (StoreStagedRecord(slot) != 0) {
            break;
        }
    }
    (void)SyncImage();
}

} // namespace

bool DiskToFile() {
    const uint16_t drive = static_cast<uint16_t>(DriveSelect);
    RefuseImageOnDrive(ImageName(), drive);
    if (ImageBeingWritten(ImageName())) {
        FatalError(BeingWritten);
    }
    AskBeforeOverwriting();
    NextRecord = 1;
    NextSlot = 1;

    memset(SectorBuffer, '0', SectorSize);
    CurrentSector = 0;
    TransferStatus = ReadCurrentSector();
    if (TransferStatus != 0) {
        ReportNoDisk();
        ReportWhyNoDisk(drive);
        return false;
    }
    ParseBootSector();
    if (BootParameters.BytesPerSector != SectorSize) {
        FatalError("This disk has an unknown bytes per sector.");
    }
    RefuseUncountedDisk();
    const int32_t totalSectors = BootParameters.TotalSectors;

    // Only now, with every refusal behind, is a new image begun; the old one stays until the new
    // one is whole.
    const uint16_t created = CreateImage(ImageName());
    if (created == CodeImageBeingWritten) {
        FatalError(BeingWritten);
    }
    CheckIo(created);
    if (ImageWorkName() != nullptr) {
        ArmKeptNotice(ImageWorkName());
    }
    RecordBuffer.Check = totalSectors;
    memset(RecordBuffer.Data, 0, sizeof RecordBuffer.Data);
    CheckIo(SeekRecord(0));
    CheckIo(WriteRecord());

    ShowHeading("Total sectors to read: ", totalSectors);
    const int32_t lastIndex = totalSectors - 1;
    const int32_t trackLength = TrackLength(BootParameters.SectorsPerTrack, totalSectors);
    ReadTrack track;
    for (CurrentSector = 0;; ++CurrentSector) {
        TransferStatus = FirstReadOfSector(track, trackLength, totalSectors);
        if (TransferStatus != 0 && !RetryUntilDone(ReadCurrentSector)) {
            KeepStagedSectors();
            FatalError(" There was a problem reading the disk.");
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
    const uint16_t closed = CloseImage();
    if (ImageWorkName() == nullptr) {
        TakeBackKeptNotice(); // the new image is in place
    }
    CheckIo(closed);
    return true;
}
