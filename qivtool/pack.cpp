// pack: a QIV image from a raw disk image, record for record what qiv /DF writes from a drive
// holding that disk.
#include "disk/boot.h"
#include "image/checksum.h"
#include "image/record.h"
#include "qivtool/complain.h"
#include "qivtool/drive_source.h"
#include "qivtool/floppy_format.h"
#include "qivtool/image_source.h"
#include "qivtool/pending_output.h"
#include "qivtool/sector_count.h"
#include "qivtool/shown_text.h"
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

// The header record holds the count, positive, its data zeros, as qiv writes it; then one record a
// sector.
bool WriteImage(DriveSource& raw, int32_t count, PendingOutput& output) {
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
    // The count is unsigned: 1 to 65535 sectors. A disk without one in bytes 19-20 cannot be held
    // by an image, whose header would then call for no sector at all.
    const int32_t count = BootSectorCount(boot);
    if (count == 0) {
        const uint32_t large = LargeSectorCount(bootSector);
        if (large > 0) {
            Complain(rawName,
                     "the boot sector gives its %" PRIu32
                     " sectors only in the 32-bit field; an image holds 1 to %" PRId32,
                     large, HighestHeaderCount);
        } else {
            Complain(rawName, "the boot sector gives 0 sectors; an image holds 1 to %" PRId32,
                     HighestHeaderCount);
        }
        CloseDriveSource(raw);
        return 1;
    }
    const int64_t needed = static_cast<int64_t>(count) * RecordDataSize;
    if (raw.Length < needed) {
        Complain(rawName,
                 "%" PRId64 " bytes, fewer than the %" PRId32 " sectors (%" PRId64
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
    printf("%s: %" PRId32 " sectors (%s) from %s", ShownName(imageName).c_str(), count,
           format != nullptr ? format : "unknown format", ShownName(rawName).c_str());
    if (raw.Length > needed) {
        printf("; %" PRId64 " bytes behind them left out", raw.Length - needed);
    }
    printf("\n");
    return 0;
}
