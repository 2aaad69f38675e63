// pack: a QIV image from a raw disk image, record for record what qiv /DF writes from a drive
// holding that disk.
#include "disk/boot.h"
#include "image/checksum.h"
#include "image/record.h"
#include "qivtool/complain.h"
#include "qivtool/drive_source.h"
#include "qivtool/floppy_format.h"
#include "qivtool/pending_output.h"
#include "qivtool/subcommands.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

bool WriteRecordTo(PendingOutput& output, const ImageRecord& record) {
    uint8_t bytes[RecordSize];
    EncodeRecord(record, bytes);
    return WritePendingOutput(output, bytes, sizeof bytes);
}

bool ReadSector(DriveSource& raw, int64_t sector, uint8_t (&bytes)[RecordDataSize]) {
    int error = 0;
    switch (ReadDriveSector(raw, sector, bytes, error)) {
    case SectorRead::Read:
        return true;
    case SectorRead::PastEnd:
        Complain(raw.Name, "ends inside sector %" PRId64 ", before its boot sector's count",
                 sector);
        return false;
    case SectorRead::Failed:
        Complain(raw.Name, "sector %" PRId64 ": %s", sector, strerror(error));
        return false;
    }
    return false;
}

// The header record holds the count, its data zeros, as qiv writes it; then one record a sector.
bool WriteImage(DriveSource& raw, int16_t count, PendingOutput& output) {
    ImageRecord record;
    record.Check = count;
    if (!WriteRecordTo(output, record)) {
        return false;
    }
    for (int64_t sector = 0; sector < count; ++sector) {
        if (!ReadSector(raw, sector, record.Data)) {
            return false;
        }
        record.Check = ChecksumOf(record.Data);
        if (!WriteRecordTo(output, record)) {
            return false;
        }
    }
    return true;
}

} // namespace

int RunPack(const char* rawName, const char* imageName) {
    DriveSource raw;
    if (!OpenDriveSource(rawName, raw)) {
        return 1;
    }
    uint8_t bootSector[RecordDataSize];
    int error = 0;
    switch (ReadDriveSector(raw, 0, bootSector, error)) {
    case SectorRead::Read:
        break;
    case SectorRead::PastEnd:
        Complain(rawName, "shorter than one sector of %d bytes", RecordDataSize);
        CloseDriveSource(raw);
        return 1;
    case SectorRead::Failed:
        ComplainErrno(rawName, error);
        CloseDriveSource(raw);
        return 1;
    }
    const BootSectorFields boot = ParseBootFields(bootSector);
    if (boot.BytesPerSector != RecordDataSize) {
        Complain(rawName, "the boot sector gives %u bytes per sector; only %d can be packed",
                 static_cast<unsigned>(boot.BytesPerSector), RecordDataSize);
        CloseDriveSource(raw);
        return 1;
    }
    // A zero or negative count gives the header record alone, as it does from a drive.
    const int16_t count = boot.TotalSectors;
    const int64_t needed = count > 0 ? static_cast<int64_t>(count) * RecordDataSize : 0;
    if (raw.Length < needed) {
        Complain(rawName,
                 "%" PRId64 " bytes, fewer than the %d sectors (%" PRId64
                 " bytes) its boot sector gives",
                 raw.Length, count, needed);
        CloseDriveSource(raw);
        return 1;
    }

    PendingOutput output;
    if (!BeginPendingOutput(imageName, output)) {
        CloseDriveSource(raw);
        return 1;
    }
    const bool written = WriteImage(raw, count, output);
    CloseDriveSource(raw);
    if (!written) {
        AbandonPendingOutput(output);
        return 1;
    }
    if (!CommitPendingOutput(output)) {
        return 1;
    }
    const char* format = FloppyFormatName(boot);
    printf("%s: %d sectors (%s) from %s", imageName, count,
           format != nullptr ? format : "unknown format", rawName);
    if (raw.Length > needed) {
        printf("; %" PRId64 " bytes behind them left out", raw.Length - needed);
    }
    printf("\n");
    return 0;
}
