#pragma once
// The campaign's own account of what a copy must do, worked out from the bytes of the drive and
// the image alone, without any of the program's code: the checksum, the boot fields, and where
// each kind of failure leaves the drive and the image.
#include <cstdint>
#include <optional>
#include <string>

namespace campaign {

constexpr int SectorBytes = 512;
constexpr int RecordBytes = 516;

// The sector checksum in its bitwise form: the sum over the bytes of the reflected CRC-16-CCITT
// (0x8408) of the bit-reversed byte, each from a zero state.
int32_t Checksum(const char* sector);

// Boot sector fields: bytes 11-12 the bytes per sector, 19-20 the sector count (1 to 65535, or 0
// when bytes 32-35 hold the count of a larger disk).
void SetBootFields(std::string& disk, uint16_t bytesPerSector, uint16_t countField);
uint16_t BytesPerSector(const std::string& disk);
uint16_t CountField(const std::string& disk);
uint32_t LargeCountField(const std::string& disk);

std::string LittleEndian32(int32_t value);
int32_t ReadLittleEndian32(const std::string& bytes, size_t at);

// One sector record: the checksum of `sector` (512 bytes), then the sector.
std::string Record(const std::string& sector);

// The image of the first `records` sectors of `disk` behind a header holding `count`.
std::string ImageOf(const std::string& disk, int32_t count, int records);

enum class Ending {
    Completed,         // exit 0
    NoDisk,            // the two no-disk lines, exit 1
    UnknownSectorSize, // exit 1
    NoCount,           // a count of 0 in bytes 19-20, exit 1
    TooLarge,          // 0 there and a count above 65535 in bytes 32-35, exit 1
    LargeFieldOnly,    // 0 there and a count of 1 to 65535 in bytes 32-35, exit 1 (disk to image)
    SizeMismatch,      // exit 1 (image to disk only; a count of 0 in bytes 19-20 too)
    BadRecord,         // "CRC failer on record #NNNN", exit 1
    ReadFailure,       // 20 failed reads of one sector, exit 1 (disk to image)
    WriteFailure,      // 20 failed writes of one sector, exit 1 (image to disk): the disk holds
                       // part of the image
    ShortRecord,       // a record read past the end of the image: run-time error 100
};
// Every ending of image to disk but Completed leaves the drive as it was: the image is proved
// whole, and the drive big enough, before the first sector is written.

const char* EndingName(Ending ending);

struct Outcome {
    Ending How = Ending::Completed;
    int BadRecord = 0;          // the record named by BadRecord
    int FailedSector = 0;       // the sector of ReadFailure / WriteFailure
    std::string Drive;          // image to disk: the drive as it must be afterwards
    std::optional<int> Records; // disk to image: sector records the image must hold (none: no file)
    bool Kept = false;          // disk to image: they stand in NAME.part, NAME was never made
    int32_t HeaderCount = 0;    // disk to image: the header's count
    // The lines that follow the ending's message and say in words what is wrong, each with its
    // line end; "DRIVE" stands for the drive's path.
    std::string Words;
    std::string Describe() const; // for failure messages
};

// "/DF" from `drive` (nullopt: the drive's path names nothing) into an image file that does not
// exist yet. A copy that fails part way keeps every sector read before the failure in NAME.part.
Outcome DiskToImage(const std::optional<std::string>& drive);

// "/FD" of the existing `image` onto `drive` (nullopt: nothing there).
Outcome ImageToDrive(const std::string& image, const std::optional<std::string>& drive);

} // namespace campaign
