// A FAT disk's sectors, from an image's records or a drive's tracks, for the FAT reader.
#include "qivtool/fat/fat_disk.h"

#include "convert/drive_geometry.h"

#include "disk/boot.h"
#include "disk/geometry.h"
#include "image/raw_disk.h"
#include "platform/signals.h"
#include "qivtool/complain.h"

#include <cerrno>
#include <cstring>

namespace {

bool ReadImageSector(void* context, uint32_t sector, uint8_t (&bytes)[FatSectorBytes],
                     FatSectorState& state) {
    FatDisk& disk = *static_cast<FatDisk*>(context);
    if (PendingSignal() != 0) {
        return false;
    }
    int present = 0;
    switch (ReadStoredRecord(disk.Image, int64_t{sector} + 1, present)) {
    case RecordRead::Failed:
        return false;
    case RecordRead::CutShort:
    case RecordRead::Missing:
        state = FatSectorState::Missing;
        memset(bytes, 0, sizeof bytes);
        return true;
    case RecordRead::Whole:
        break;
    }
    const StoredRecord& stored = disk.Image.Batch.Records[0];
    switch (StateOfRecord(stored)) {
    case RecordState::Good:
        state = FatSectorState::Good;
        break;
    case RecordState::BadChecksum:
        state = FatSectorState::Damaged;
        break;
    case RecordState::NotRead:
        state = FatSectorState::NotRead;
        break;
    }
    memcpy(bytes, RecordData(stored), sizeof bytes);
    return true;
}

bool ReadDriveSector(void* context, uint32_t sector, uint8_t (&bytes)[FatSectorBytes],
                     FatSectorState& state) {
    FatDisk& disk = *static_cast<FatDisk*>(context);
    if (PendingSignal() != 0) {
        return false;
    }
    int error = 0;
    switch (SectorReadOf(
        ReadKeptSector(disk.Drive.Reader, disk.Track, sector, disk.Source.Sectors, error), error)) {
    case SectorRead::Read:
        state = FatSectorState::Good;
        memcpy(bytes, KeptSectorBytes(disk.Track, sector), sizeof bytes);
        return true;
    case SectorRead::PastEnd:
        state = FatSectorState::Missing;
        break;
    case SectorRead::Failed:
        state = FatSectorState::NotRead;
        break;
    }
    memset(bytes, 0, sizeof bytes);
    return true;
}

bool OpenImageDisk(const char* name, FatDisk& disk) {
    if (!OpenDiskImageSource(name, disk.Image)) {
        return false;
    }
    disk.IsDrive = false;
    disk.Source.Read = ReadImageSector;
    disk.Source.Context = &disk;
    disk.Source.Sectors = static_cast<uint32_t>(SectorRecordsFor(disk.Image.HeaderCount));
    return true;
}

} // namespace

bool OpenFatDisk(const char* name, FatDisk& disk, const FloppyFormat* format) {
    disk.Name = name;
    // What the floppy driver kept from an earlier request is not what the disk holds now. A
    // device is claimed before it is read; a regular file once it is known to be a disk, not an
    // image, which is read as it stands while another program fills it in place.
    if (!OpenDriveSource(name, disk.Drive, false) ||
        (!disk.Drive.Reader.Regular && !ClaimDriveSource(disk.Drive)) ||
        !FlushDriveBuffer(disk.Drive)) {
        CloseDriveSource(disk.Drive);
        return false;
    }
    // The boot sector alone first, as the copies read it: it tells an image from a raw disk, and
    // gives the tracks the drive is read by. Failing for any reason but the medium's (no disk in
    // the drive, say), it is the drive's failure, not a lost sector.
    int error = 0;
    const SectorRead boot = ReadDriveSectors(disk.Drive, 0, 1, disk.Track.Run, error);
    if (boot == SectorRead::Failed && error != EIO) {
        ComplainErrno(name, error);
        CloseDriveSource(disk.Drive);
        return false;
    }
    const uint8_t(&first)[FatSectorBytes] = disk.Track.Run.Sectors[0];
    if (disk.Drive.Reader.Regular &&
        (boot != SectorRead::Read || !IsRawDiskStart(disk.Drive.Length, first))) {
        // A regular file whose first sector cannot be read cannot be told from an image: there
        // the failed read is the file's, and named.
        CloseDriveSource(disk.Drive);
        return OpenImageDisk(name, disk);
    }
    if (disk.Drive.Reader.Regular && !ClaimDriveSource(disk.Drive)) {
        CloseDriveSource(disk.Drive);
        return false;
    }
    const BootSectorFields fields = ParseBootSector(first);
    const bool bootShape = boot == SectorRead::Read && BootGivesShape(fields);
    if (format != nullptr || bootShape) {
        // Past the boot sector, each sector is read under its own number or not at all.
        const GeometryCheck check = FitDriveToDisk(
            disk.Drive.Reader, format != nullptr ? ShapeOfFormat(*format) : ShapeOfBoot(fields));
        if (check.Fit == GeometryFit::Differs) {
            char text[512];
            DescribeGeometryMismatch(check, format != nullptr ? "--geometry" : "its boot sector",
                                     name, text, sizeof text);
            Complain(name, "%s", text);
            CloseDriveSource(disk.Drive);
            return false;
        }
        disk.Drive.Length = disk.Drive.Reader.Size;
    }
    int64_t sectors = disk.Drive.Length / FatSectorBytes;
    if (format != nullptr) {
        // A raw disk image of the format: its sectors behind the file's end are missing.
        sectors = format->TotalSectors;
        disk.Track.PerTrack = format->SectorsPerTrack;
    } else {
        disk.Track.PerTrack =
            GeometryOf(boot == SectorRead::Read ? &fields : nullptr, sectors).SectorsPerTrack;
    }
    disk.Track.Count = 0;
    disk.IsDrive = true;
    disk.Source.Read = ReadDriveSector;
    disk.Source.Context = &disk;
    disk.Source.Sectors = sectors > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sectors);
    return true;
}

void CloseFatDisk(FatDisk& disk) {
    if (disk.IsDrive) {
        CloseDriveSource(disk.Drive);
    } else {
        CloseImageSource(disk.Image);
    }
}
