/*
 * Tells a raw disk from an image by its length, its header count and the fields of a FAT boot
 * sector, and words the complaint.
 */
#include "qivtool/raw_disk_guess.h"

#include "qivtool/complain.h"

#include <cinttypes>

namespace {

constexpr int SectorBytes = 512;

bool LooksLikeFatBootSector(const uint8_t (&first)[RecordSize]) {
    const bool jump = (first[0] == 0xEB && first[2] == 0x90) || first[0] == 0xE9;
    const bool signature = first[510] == 0x55 && first[511] == 0xAA;
    // Little-endian: the bytes 00 02 give 0x0200, which is 512.
    const unsigned bytesPerSector = first[11] | (first[12] << 8);
    const uint8_t media = first[21];
    const bool fatMedia = media == 0xF0 || media >= 0xF8;
    return (jump || signature) && bytesPerSector == SectorBytes && fatMedia;
}

} // namespace

bool LooksLikeRawDisk(const ImageSource& image) {
    if (image.Length <= 0 || image.Length % SectorBytes != 0) {
        return false;
    }
    // Length alone cannot decide: an image of 127 sectors is 128 records of 516 bytes, 66048 in
    // all, which is also 129 times 512.
    if (IsDiskSectorCount(image.HeaderCount) && ImageLengthFor(image.HeaderCount) == image.Length) {
        return false;
    }
    uint8_t first[RecordSize];
    // Encoding the parsed header again gives back the bytes the file starts with.
    EncodeRecord(image.Header, first);
    return LooksLikeFatBootSector(first);
}

std::string ComplainRawDisk(const ImageSource& image) {
    return Complain(image.Name,
                    "looks like a raw disk image (%" PRId64
                    " sectors of 512 bytes behind a FAT boot sector), not a QIV image; "
                    "'qivtool pack %s IMAGE' makes a QIV image of it",
                    image.Length / SectorBytes, image.Name);
}
