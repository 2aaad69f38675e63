#pragma once
// "/DF": copies every sector of the disk in a drive into a new image file, and qivtool's pack,
// which is the same copy with a raw disk image as the drive.
#include "convert/copy_events.h"
#include "convert/drive_geometry.h"
#include "convert/outcome.h"
#include "disk/boot.h"
#include "disk/geometry.h"
#include "image/writer.h"
#include "platform/drive.h"
#include "platform/track_read.h"

#include <chrono>
#include <cstdint>

// A sector travels: ReadKeptSector puts it into Track (a whole track a drive request), staging
// copies it into the data of a record of StagingBuffer, the flush gives that record its checksum
// in place and WriteRecords writes the batch in one call.
struct DiskToFileCopy {
    // What the copy is given.
    const char* DrivePath = nullptr;
    const char* ImageName = nullptr;
    bool KeepWhatWasRead = true;   // a failed copy leaves NAME.part for a later run to finish
    bool DevicesInPlace = true;    // a device as the image name is written directly
    bool RefuseShortDrive = false; // a drive that holds fewer sectors than its boot sector
                                   // gives is refused before anything is written

    // The drive read, the image written, and what the boot sector says.
    Drive Source;
    ImageWriter ImageFile;
    BootSectorFields BootParameters = {};
    int32_t TotalSectors = 0; // 1 to 65535
    DiskGeometry Geometry;
    GeometryCheck DriveGeometry; // the drive's geometry held against the boot sector's
    // A disk without a DOS boot sector: the format the drive reads it by, for the way to image
    // it all the same.
    const FloppyFormat* DriveFormat = nullptr;

    // The counters of the copy.
    int32_t CurrentSector = 0; // the sector being read, from 0
    int32_t NextSlot = 1;      // the slot that receives the next sector: 1 to StagingSlots + 1
    int32_t FlushSlot = 1;     // the slot being written out during a flush
    int32_t NextRecord = 1;    // the next record to write
    uint16_t TransferStatus = 0;
    // Of each sector, the reads of its own that failed before one read it.
    uint8_t Failures[65535] = {};
    char OverwriteAnswer = ' '; // the key answered to the overwrite question, upper-cased
    std::chrono::steady_clock::time_point LastDurable; // when what was read was last synced

    // The track being read (its run holds the boot sector first, read alone).
    KeptTrack Track;
    RecordBatch StagingBuffer;
};

// The copy, from the overwrite question to the image in place under its name. On any other end
// than Done, what was read so far is kept in NAME.part (KeepWhatWasRead) or removed.
CopyOutcome DiskToFile(DiskToFileCopy& copy, CopyEvents& events);

// The copy's end for an output refused by the rules of its name.
CopyEnd EndOfRefusal(OutputRefusal refusal);
