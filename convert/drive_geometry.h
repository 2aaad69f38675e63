#pragma once
// Before a copy reads or writes a drive past its boot sector: the geometry the drive reads by,
// held against the disk's (or the image's), so that no sector is ever taken under another's
// number; where the floppy driver took the disk for another format and a format of its table
// reads it, the drive is set to that format for the run (and given back at its end, as every
// setting of the run is: platform/drive_settings.h).
#include "disk/floppy_formats.h"
#include "platform/drive.h"

#include <cstddef>
#include <cstdint>

// A disk's geometry in sectors: the count, and the track and heads where they are known (0 for a
// drive that is no floppy driver's, which gives its size alone).
struct DiskShape {
    int64_t Sectors = 0;
    unsigned SectorsPerTrack = 0;
    unsigned Heads = 0;
};

enum class GeometryFit : uint8_t {
    Agrees,  // the drive reads by the disk's geometry already, or is a file, which has none
    Set,     // the drive was set to the disk's format for the run
    Differs, // the drive reads by another geometry, and it could not be mended: Why
};

enum class GeometryBar : uint8_t {
    None,
    NoDriveFormat, // no format of the driver's table that this kind of drive reads has the disk's
    FormatNode,    // the drive is a node of one fixed format; /dev/fdN reads by any
    Refused,       // the driver refused the format, or the drive's settings are another run's
    OtherSize, // a drive that is no floppy driver's (a USB drive, a loop device) of another size
};

struct GeometryCheck {
    GeometryFit Fit = GeometryFit::Agrees;
    GeometryBar Why = GeometryBar::None;
    DiskShape Drive; // what the drive reads by
    DiskShape Disk;  // what the disk's boot sector gives
    FloppyDriveKind Kind = FloppyDriveKind::Unknown;
    const FloppyDriverEntry* SetTo = nullptr; // Set: the driver's format the drive reads by now
    int Error = 0;                            // Refused: the system's reason
};

// The shape a boot sector gives: its count, sectors a track and heads (each 0 where it gives
// none, and then not held against the drive's).
DiskShape ShapeOfBoot(const BootSectorFields& boot);
// Whether the boot sector gives a disk's shape at all: 512-byte sectors and a count of its own.
bool BootGivesShape(const BootSectorFields& boot);
// The shape of a floppy format.
DiskShape ShapeOfFormat(const FloppyFormat& format);

// Holds the drive against `disk`, and sets a floppy drive to the disk's format where it reads
// by another (only the floppy driver's /dev/fdN, and no request of the driver's is ever sent to
// any other drive). A drive that is a regular file agrees with every disk. A drive that was set
// is opened anew, its Size the new format's.
GeometryCheck FitDriveToDisk(Drive& drive, const DiskShape& disk);

// The format the drive reads by now, as far as it can tell: the floppy driver's detected (or set)
// format, or the format of any other drive's size; nullptr when none.
const FloppyFormat* FormatTheDriveReads(Drive& drive);

// The refusal in words, without a line end: "the drive reads 2880 sectors, 18 a track, 2 heads
// (1.44M), the disk's boot sector gives 3360 sectors, 21 a track, 2 heads (1.68M): ..." and why
// it could not be mended. `disk` names what gave the disk's shape ("the disk's boot sector",
// "the image"). The text is cut to `size`.
void DescribeGeometryMismatch(const GeometryCheck& check, const char* disk, const char* drivePath,
                              char* text, size_t size);
