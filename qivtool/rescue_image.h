#pragma once
// The image a rescue fills in: always full length once opened, every record either a sector as
// read behind its checksum or a placeholder (512 zero bytes behind a checksum no data can have),
// so that it is valid to resume, to verify and to extract at any moment. Records are written in
// place; the file is locked for the whole rescue.
#include "image/record.h"

#include <cstdint>
#include <string>
#include <vector>

// The checksum of a sector that was never read: ChecksumOf never gives a negative value.
constexpr int32_t UnreadCheck = -1; // stored as FF FF FF FF

struct RescueImage {
    std::string Name;
    int Fd = -1;
    bool Created = false;   // this run made the file
    int32_t Count = 0;      // the header count; 0 while the image has none yet
    int64_t Length = 0;     // bytes in the file when it was opened
    std::vector<bool> Good; // [sector]: its record holds the sector, checksum right
    ImageRecord BootRecord; // record 1 as stored, when Good[0]
};

enum class ImageOpening { Opened, Busy, Failed };

// Opens `name` for reading and writing, making it when it does not exist, and takes its lock:
// Busy when another program (a rescue, a qiv /DF writing it) holds it. Reads the header count
// and, for an image that has one, which records are good. On failure the reason is on standard
// error.
ImageOpening OpenRescueImage(const char* name, RescueImage& image);

// Gives an image without a header `count` records, and fills every record the file lacks (or
// holds cut short) with a placeholder, then makes it durable; the header comes last, so an image
// with a header always has all its records. On failure the reason is on standard error.
bool CompleteRescueImage(RescueImage& image, int32_t count);

// Writes sector `sector` as read, behind its checksum, in place.
bool WriteRescuedSector(RescueImage& image, int64_t sector, const uint8_t (&data)[512]);
// fdatasync; a failure is final.
bool SyncRescueImage(RescueImage& image);
// Closes, and removes the file when this run made it and wrote nothing into it.
void CloseRescueImage(RescueImage& image, bool removeIfEmpty);
