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

#include <algorithm>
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

// The records of a batch, read in one call: which ones RecordBatch holds.
struct ReadBatch {
    bool Read = false; // nothing is read before the first record is asked for
    int32_t First = 0; // the record in RecordBatch[0]
    int32_t Got = 0;   // records there whole
    uint16_t Code = 0; // the failure of the read, for the first record not there
};

// Record `record` into RecordBuffer and SectorBuffer, from the batch read that holds it (read
// when the copy reaches it); ends the program when the record is not all there or its checksum
// is wrong.
void ReadCheckedRecord(ReadBatch& batch, int32_t record, int32_t totalSectors) {
    if (!batch.Read || record < batch.First || record >= batch.First + RecordBatchSize) {
        batch.Read = true;
        batch.First = record;
        batch.Code =
            ReadRecords(record, std::min(RecordBatchSize, totalSectors - record + 1), batch.Got);
    }
    if (record >= batch.First + batch.Got) {
        CheckIo(batch.Code);
    }
    const int32_t index = record - batch.First;
    CheckRange(index, 0, RecordBatchSize - 1);
    DecodeRecord(RecordBatch[index], RecordBuffer);
    memcpy(SectorBuffer, RecordBuffer.Data, SectorSize);
    if (SectorChecksum() != RecordBuffer.Check) {
        ReportBadRecord(record);
    }
}

// Before the first sector is written, the whole image is read once: a record missing or damaged
// anywhere stops the copy while the disk is still as it was. The image is read again for the
// copy itself rather than held, so memory stays the same for every size; this first reading only
// checks, straight from the records as read.
void ProveWholeImage(int32_t totalSectors) {
    for (int32_t first = 1; first <= totalSectors; first += RecordBatchSize) {
        int32_t got = 0;
        const uint16_t code =
            ReadRecords(first, std::min(RecordBatchSize, totalSectors - first + 1), got);
        for (int32_t index = 0; index < got; ++index) {
            const uint8_t* stored = RecordBatch[index];
            const uint32_t check = stored[0] | stored[1] << 8 | stored[2] << 16 |
                                   static_cast<uint32_t>(stored[3]) << 24;
            const auto& data = *reinterpret_cast<const uint8_t(*)[RecordDataSize]>(stored + 4);
            if (ChecksumOf(data) != static_cast<int32_t>(check)) {
                ReportBadRecord(first + index);
            }
        }
        if (first + got <= std::min(first + RecordBatchSize - 1, totalSectors)) {
            CheckIo(code);
        }
    }
}

// Writes slots `firstSlot` on, `count` of them, to the disk in one request; false when the
// request failed (or holds a single sector, which is written as any other).
bool WriteRun(int32_t firstSlot, int32_t count) {
    if (count < 2) {
        return false;
    }
    CheckRange(count, 2, TrackCapacity);
    for (int32_t i = 0; i < count; ++i) {
        CheckRange(firstSlot + i, 1, StagingSlots);
        memcpy(TrackBuffer[i], StagingBuffer[firstSlot + i - 1], SectorSize);
    }
    return TransferTrack(static_cast<uint16_t>(DriveSelect), static_cast<uint32_t>(NextDiskSector),
                         static_cast<uint16_t>(count), true) == 0;
}

// Writes the staged sectors to the disk in slot order: each run of them within one track in one
// request. A request that failed is no attempt of any of its sectors: each is then written on its
// own, with its own retries.
//
// A batch that ends inside a track, before the disk's last sector, writes only up to the start of
// that track: the slots of the track's first part stay staged, moved to the front, and are written
// with the rest of their track by the next flush, so that every track costs the drive one request.
// Gives the slots kept.
int32_t FlushToDisk(int32_t batchCount, int32_t totalSectors, int32_t trackLength) {
    const int32_t lastSector = NextDiskSector + batchCount - 1;
    int32_t writing = batchCount;
    if (lastSector + 1 < totalSectors && (lastSector + 1) % trackLength != 0) {
        writing = batchCount - (lastSector + 1) % trackLength;
    }
    FlushSlot = 1;
    while (FlushSlot <= writing) {
        const int32_t trackEnd = (NextDiskSector / trackLength + 1) * trackLength;
        const int32_t run = std::min(trackEnd - NextDiskSector, writing - FlushSlot + 1);
        const bool written = WriteRun(FlushSlot, run);
        for (int32_t i = 0; i < run; ++i, ++FlushSlot) {
            if (!written) {
                UnstageSector(FlushSlot);
                TransferStatus = WriteNextSector();
                if (TransferStatus != 0 && !RetryUntilDone(WriteNextSector)) {
                    FatalError(WriteFailure);
                }
            }
            ++NextDiskSector;
            ShowProgress(NextDiskSector, totalSectors, NextDiskSector);
        }
    }
    const int32_t kept = batchCount - writing;
    for (int32_t slot = 1; slot <= kept; ++slot) {
        CheckRange(writing + slot, 1, StagingSlots);
        memmove(StagingBuffer[slot - 1], StagingBuffer[writing + slot - 1], SectorSize);
    }
    return kept;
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
    const int32_t trackLength = TrackLength(BootParameters.SectorsPerTrack, totalSectors);
    ReadBatch batch;
    for (CurrentSector = 0;; ++CurrentSector) {
        // Read and checked again: the image may have changed since it was proved whole, and no
        // sector of a batch reaches the disk before every record of it has passed.
        ReadCheckedRecord(batch, CurrentSector + 1, totalSectors);
        StageSector(NextSlot, RecordBuffer.Data);
        ++NextSlot;
        if (NextSlot == StagingSlots + 1 || CurrentSector >= lastIndex) {
            NextSlot = 1 + FlushToDisk(NextSlot - 1, totalSectors, trackLength);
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
