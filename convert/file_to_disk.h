#pragma once
// "/FD": writes every sector stored in an image file onto the disk in a drive, which must already
// be formatted to the same size.
#include "convert/copy_events.h"
#include "convert/drive_geometry.h"
#include "convert/image_proof.h"
#include "convert/outcome.h"
#include "disk/boot.h"
#include "disk/geometry.h"
#include "image/reader.h"
#include "platform/drive.h"

#include <cstdint>

// A sector travels: ReadProvedBatch puts a batch of records into Proof.StagingBuffer, which is
// proved to be the batch checked before, then the sector's data is copied into its place in
// TrackBuffer, and WriteSectors writes the track in one request.
struct FileToDiskCopy {
    // What the copy is given.
    const char* DrivePath = nullptr;
    const char* ImageName = nullptr;

    // The drive: read for its boot sector, written through a second opening of its own, so that a
    // write-protected disk still reads.
    Drive Source;
    Drive Target;
    ImageReader ImageFile;
    BootSectorFields BootParameters = {};
    GeometryCheck DriveGeometry; // the drive's geometry held against the image's boot sector's
    int32_t TotalSectors = 0;
    DiskGeometry Geometry;

    // The counters of the copy.
    int32_t CurrentSector = 0;  // the sector whose record is taken next, from 0
    int32_t NextDiskSector = 0; // the next disk sector to write, and the count written so far
    uint16_t TransferStatus = 0;

    // The image proved whole before the first write, each batch read for the copy proved to be
    // the one checked.
    ImageProof Proof;
    SectorRun TrackBuffer;
};

// The copy, from the image's name to the last sector synced on the disk. Every record's checksum
// is proved before the first sector is written.
CopyOutcome FileToDisk(FileToDiskCopy& copy, CopyEvents& events);
