#pragma once
// An image file opened for reading only, read record by record, with every failure said on
// standard error.
#include "image/reader.h"
#include "image/record.h"

#include <cstdint>
#include <string>

struct ImageSource {
    const char* Name = nullptr;
    ImageReader Reader;
    int64_t Length = 0;      // bytes in the file when it was opened
    int32_t HeaderCount = 0; // Check of record 0: the sector count N
    ImageRecord Header;      // record 0 as stored
    std::string Failure;     // why it could not be opened or read, as said on standard error
    RecordBatch Batch;       // the records of the last read
};

// Opens `name` and reads its header record. A file that looks like a raw disk image rather than a
// QIV image is refused, with a pointer to `qivtool pack`, and so is a character device. On failure
// the reason is on standard error.
bool OpenImageSource(const char* name, ImageSource& image);
void CloseImageSource(ImageSource& image);

// OpenImageSource, and then the header count must be one a disk can have; otherwise the image is
// closed again and the reason is on standard error.
bool OpenDiskImageSource(const char* name, ImageSource& image);

enum class RecordRead {
    Whole,    // all 516 bytes, decoded into the record
    CutShort, // the file ends inside the record; `present` of its bytes are there
    Missing,  // the file ends before the record
    Failed,   // the read itself failed; the reason is on standard error
};

// Record `number` as stored, into image.Batch.Records[0] when Whole.
RecordRead ReadStoredRecord(ImageSource& image, int64_t number, int& present);
RecordRead ReadImageRecord(ImageSource& image, int64_t number, ImageRecord& record, int& present);
