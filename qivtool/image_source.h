#pragma once
// An image file opened for reading only, read record by record.
#include "image/record.h"

#include <cstdint>

struct ImageSource {
    const char* Name = nullptr;
    int Fd = -1;
    int64_t Length = 0;      // bytes in the file when it was opened
    int32_t HeaderCount = 0; // Check of record 0: the sector count N
};

// The sector records a header count calls for; a zero or negative count calls for none, as a disk
// with such a count gives an image of the header record alone.
constexpr int64_t SectorRecordsFor(int32_t count) {
    return count > 0 ? count : 0;
}

// The length of a complete image with this header count.
constexpr int64_t ImageLengthFor(int32_t count) {
    return (SectorRecordsFor(count) + 1) * RecordSize;
}

// A disk's sector count is a signed 16-bit value; a header beyond that range was not written from
// a disk.
constexpr bool IsDiskSectorCount(int32_t count) {
    return count >= -32768 && count <= 32767;
}

// Opens `name` and reads its header record. On failure the reason is on standard error.
bool OpenImageSource(const char* name, ImageSource& image);
void CloseImageSource(ImageSource& image);

enum class RecordRead {
    Whole,    // all 516 bytes, decoded into the record
    CutShort, // the file ends inside the record; `present` of its bytes are there
    Missing,  // the file ends before the record
    Failed,   // the read itself failed; the reason is on standard error
};

RecordRead ReadImageRecord(const ImageSource& image, int64_t number, ImageRecord& record,
                           int& present);
