// The drive's geometry against the disk's (drive_geometry.h).
#include "convert/drive_geometry.h"

#include "disk/geometry.h"
#include "platform/drive_settings.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

DiskShape ShapeOfParameters(const FloppyParameters& parameters) {
    DiskShape shape;
    shape.Sectors = parameters.Size;
    shape.SectorsPerTrack = parameters.SectorsPerTrack;
    shape.Heads = parameters.Heads;
    return shape;
}

// A disk whose boot sector gives no track or no heads is held by its count alone.
bool SameShape(const DiskShape& drive, const DiskShape& disk) {
    if (disk.SectorsPerTrack == 0 || disk.Heads == 0) {
        return drive.Sectors == disk.Sectors;
    }
    return drive.Sectors == disk.Sectors && drive.SectorsPerTrack == disk.SectorsPerTrack &&
           drive.Heads == disk.Heads;
}

GeometryCheck Differs(GeometryCheck check, GeometryBar why, int error = 0) {
    check.Fit = GeometryFit::Differs;
    check.Why = why;
    check.Error = error;
    return check;
}

const FloppyFormat* FormatOfShape(const DiskShape& shape) {
    const FloppyFormat* format = FloppyFormatOfCount(shape.Sectors);
    if (format == nullptr || format->SectorsPerTrack != shape.SectorsPerTrack ||
        format->Heads != shape.Heads) {
        return nullptr;
    }
    return format;
}

// "2880 sectors, 18 a track, 2 heads (1.44M)", or "2880 sectors" where no track is known.
int PutShape(char* text, size_t size, const DiskShape& shape) {
    if (shape.SectorsPerTrack == 0) {
        return snprintf(text, size, "%" PRId64 " sectors", shape.Sectors);
    }
    const FloppyFormat* format = FormatOfShape(shape);
    return snprintf(text, size, "%" PRId64 " sectors, %u a track, %u head%s%s%s%s", shape.Sectors,
                    shape.SectorsPerTrack, shape.Heads, shape.Heads == 1 ? "" : "s",
                    format != nullptr ? " (" : "", format != nullptr ? format->Name : "",
                    format != nullptr ? ")" : "");
}

} // namespace

DiskShape ShapeOfBoot(const BootSectorFields& boot) {
    DiskShape shape;
    shape.Sectors = boot.TotalSectors;
    // The geometry rule's: a track and heads past the BIOS limits are no disk's.
    const DiskGeometry geometry = GeometryOf(&boot, boot.TotalSectors);
    if (geometry.Source == GeometrySource::BootSector) {
        shape.SectorsPerTrack = geometry.SectorsPerTrack;
        shape.Heads = geometry.Heads;
    }
    return shape;
}

bool BootGivesShape(const BootSectorFields& boot) {
    return boot.BytesPerSector == SectorSize && boot.TotalSectors != 0;
}

DiskShape ShapeOfFormat(const FloppyFormat& format) {
    DiskShape shape;
    shape.Sectors = format.TotalSectors;
    shape.SectorsPerTrack = format.SectorsPerTrack;
    shape.Heads = format.Heads;
    return shape;
}

GeometryCheck FitDriveToDisk(Drive& drive, const DiskShape& disk) {
    GeometryCheck check;
    check.Disk = disk;
    // A floppy drive that refuses to open for want of a format it can read the disk by (its first
    // sector damaged, say) may read it once it is set to the disk's.
    const bool opened = drive.Fd >= 0 || DriveOpen(drive) == 0;
    if (!opened && !drive.NoFormatFound) {
        // Nothing to hold the disk against: the copy's own reads report the drive's failure.
        return check;
    }
    if (opened && drive.Regular) {
        return check;
    }
    if (opened && !drive.Floppy) {
        // A USB floppy drive reads some formats only, and gives the size of the one it takes the
        // disk for: one that holds fewer sectors than the disk, or the sectors of another floppy
        // format, reads the disk by another geometry. Any other size is a device's own (a loop
        // device rounds its file up to its blocks).
        check.Drive.Sectors = drive.Size / SectorSize;
        const bool otherFloppy =
            drive.Size % SectorSize == 0 && FloppyFormatOfCount(check.Drive.Sectors) != nullptr;
        if (check.Drive.Sectors < disk.Sectors ||
            (check.Drive.Sectors != disk.Sectors && otherFloppy)) {
            return Differs(check, GeometryBar::OtherSize);
        }
        return check;
    }
    FloppyParameters now;
    const uint16_t read = DriveReadGeometry(drive, now);
    if (read == 0) {
        check.Drive = ShapeOfParameters(now);
        // Another run's setting goes back at its end, under this run's reads.
        if (DriveGeometryHeldElsewhere(drive)) {
            return Differs(check, GeometryBar::Refused, EBUSY);
        }
        if (SameShape(check.Drive, disk)) {
            return check;
        }
    } else {
        // The driver knows no format for the disk: its size is all it reads by.
        check.Drive.Sectors = drive.Size / SectorSize;
    }
    check.Kind = DriveKindOf(drive);
    const FloppyFormat* format = FormatOfShape(disk);
    const FloppyDriverEntry* entry =
        format != nullptr ? DriverEntryFor(*format, check.Kind) : nullptr;
    if (entry == nullptr) {
        return Differs(check, GeometryBar::NoDriveFormat);
    }
    if (DriveIsFormatNode(drive)) {
        return Differs(check, GeometryBar::FormatNode);
    }
    if (DriveSetGeometry(drive, entry->Parameters) != 0) {
        return Differs(check, GeometryBar::Refused, drive.Error);
    }
    // What the driver reads by now, asked of it rather than assumed; the drive opened anew
    // gives the new size.
    if (DriveOpen(drive) != 0 || DriveReadGeometry(drive, now) != 0 ||
        !SameShape(ShapeOfParameters(now), disk)) {
        return Differs(check, GeometryBar::Refused, drive.Error);
    }
    check.Fit = GeometryFit::Set;
    check.SetTo = entry;
    return check;
}

const FloppyFormat* FormatTheDriveReads(Drive& drive) {
    if (drive.Fd < 0 && DriveOpen(drive) != 0) {
        return nullptr;
    }
    if (drive.Floppy) {
        FloppyParameters now;
        return DriveReadGeometry(drive, now) == 0 ? FloppyFormatOfParameters(now) : nullptr;
    }
    return drive.Size % SectorSize == 0 ? FloppyFormatOfCount(drive.Size / SectorSize) : nullptr;
}

void DescribeGeometryMismatch(const GeometryCheck& check, const char* disk, const char* drivePath,
                              char* text, size_t size) {
    if (size == 0) {
        return;
    }
    text[0] = '\0';
    size_t at = 0;
    auto advance = [&](int written) {
        if (written > 0) {
            at = std::min(size - 1, at + static_cast<size_t>(written));
        }
    };
    advance(snprintf(text + at, size - at, "the drive reads "));
    advance(PutShape(text + at, size - at, check.Drive));
    advance(snprintf(text + at, size - at, ", %s gives ", disk));
    advance(PutShape(text + at, size - at, check.Disk));
    const FloppyFormat* format = FormatOfShape(check.Disk);
    switch (check.Why) {
    case GeometryBar::NoDriveFormat:
        if (format == nullptr) {
            advance(snprintf(text + at, size - at, ", a geometry of no floppy format"));
        } else {
            advance(snprintf(text + at, size - at, ", which no %s drive reads",
                             FloppyDriveKindName(check.Kind)));
        }
        break;
    case GeometryBar::FormatNode:
        advance(snprintf(text + at, size - at,
                         "; %s reads by one format alone: read the disk through the drive's own "
                         "node (/dev/fd0, /dev/fd1)",
                         drivePath));
        break;
    case GeometryBar::Refused:
        if (check.Error == EBUSY) {
            advance(snprintf(text + at, size - at,
                             "; another running program holds the drive's settings and gives them "
                             "back at its end: try again when it has ended"));
        } else {
            advance(snprintf(text + at, size - at, "; the floppy driver would not read by it: %s",
                             strerror(check.Error != 0 ? check.Error : EIO)));
        }
        break;
    case GeometryBar::OtherSize:
    case GeometryBar::None:
        break;
    }
}
