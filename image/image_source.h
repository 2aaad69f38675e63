#pragma once
// An image file opened for reading only and read record by record, whatever the file holds: a
// header count no disk has, records cut short or missing, a raw disk image given in its place.
// Every failure is a value, ImageFailure, for the program to say in its own words.
#include "image/reader.h"
#include "image/record.h"

#include <cstdint>

struct ImageSource {
    const char* Name = nullptr;
    ImageReader Reader;
    int64_t Length = 0;      // bytes in the file when it was opened
    int32_t HeaderCount = 0; // Check of record 0: the sector count N
    ImageRecord Header;      // record 0 as stored
    RecordBatch Batch;       // the records of the last read
};

enum class ImageFailureKind : uint8_t {
    None,
    PipeOrSocket, // the name is a pipe or a socket, which no image is read from by name
    NotAFile,     // a character device: it has no length, and its reads may never end
    System,       // an open or a read failed: Error
    TooShort,     // the file holds less than the header record: Present bytes of it
    RawDisk,      // a raw disk image rather than a QIV image (LooksLikeRawDisk)
    NoDiskCount,  // the header count is no disk's sector count, where one is needed
};

struct ImageFailure {
    ImageFailureKind Kind = ImageFailureKind::None;
    int Error = 0;   // System: the errno
    int Present = 0; // TooShort: the bytes the file holds
};

// Opens `name` and reads its header record. A file that looks like a raw disk image rather than a
// QIV image is refused, and so is a character device. On failure the image is closed again.
bool OpenImageSource(const char* name, ImageSource& image, ImageFailure& failure);
// The same, and then the header count must be one a disk can have (NoDiskCount).
bool OpenDiskImageSource(const char* name, ImageSource& image, ImageFailure& failure);
void CloseImageSource(ImageSource& image);

enum class RecordRead {
    Whole,    // all 516 bytes, decoded into the record
    CutShort, // the file ends inside the record; `present` of its bytes are there
    Missing,  // the file ends before the record
    Failed,   // the read itself failed; `failure` says why
};

// Record `number` as stored, into image.Batch.Records[0] when Whole.
RecordRead ReadStoredRecord(ImageSource& image, int64_t number, int& present,
                            ImageFailure& failure);
// The same, decoded into `record`.
RecordRead ReadImageRecord(ImageSource& image, int64_t number, ImageRecord& record, int& present,
                           ImageFailure& failure);
