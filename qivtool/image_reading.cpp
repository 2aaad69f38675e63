// The image layer's failures in qivtool's words, and the readings that say them.
#include "qivtool/image_reading.h"

#include "qivtool/complain.h"
#include "qivtool/shown_text.h"

#include <cinttypes>
#include <cstring>

// Kinds that return from their case skip the final line; None breaks out and yields the empty
// string, which SayImageFailure takes as nothing to say. The text is unescaped, so whoever prints
// it has to escape it.
std::string ImageFailureReason(const ImageSource& image, const ImageFailure& failure) {
    switch (failure.Kind) {
    case ImageFailureKind::None:
        break;
    case ImageFailureKind::PipeOrSocket:
        return "a pipe or a socket, not an image file";
    case ImageFailureKind::NotAFile:
        return "neither a block device nor a regular file";
    case ImageFailureKind::System:
        return strerror(failure.Error);
    case ImageFailureKind::TooShort:
        return Printed("too short for an image: %d bytes, and the header record alone is %d",
                       failure.Present, RecordSize);
    case ImageFailureKind::RawDisk:
        // The sector count is a whole-number division: 1474560 bytes give 2880, and a part sector
        // at the end is dropped.
        return Printed("looks like a raw disk image (%" PRId64
                       " sectors of 512 bytes behind a FAT boot sector), not a QIV image; ",
                       image.Length / 512) +
               "'qivtool pack " + image.Name + " IMAGE' makes a QIV image of it";
    case ImageFailureKind::NoDiskCount:
        return Printed("the header count %" PRId32 " is no disk's sector count", image.HeaderCount);
    }
    return std::string();
}

// The reason goes through "%s" and is never the format itself, because it can hold the image's
// name and a percent sign there would be read as a conversion.
std::string SayImageFailure(const ImageSource& image, const ImageFailure& failure) {
    const std::string reason = ImageFailureReason(image, failure);
    if (!reason.empty()) {
        Complain(image.Name, "%s", reason.c_str());
    }
    return reason;
}

namespace {

// True, or false with the failure said.
bool Said(bool went, const ImageSource& image, const ImageFailure& failure) {
    // A reading can end without a failure of its own, as when a signal stops a scan: Kind is then
    // None and nothing is said, but the caller still gets false.
    if (!went && failure.Kind != ImageFailureKind::None) {
        SayImageFailure(image, failure);
    }
    return went;
}

} // namespace

// The call with three arguments picks the image layer's overload, not this one. Said takes
// `failure` by reference, so it sees what that call stored.
bool OpenImageSource(const char* name, ImageSource& image) {
    ImageFailure failure;
    return Said(OpenImageSource(name, image, failure), image, failure);
}

bool OpenDiskImageSource(const char* name, ImageSource& image) {
    ImageFailure failure;
    return Said(OpenDiskImageSource(name, image, failure), image, failure);
}

RecordRead ReadStoredRecord(ImageSource& image, int64_t number, int& present) {
    ImageFailure failure;
    const RecordRead read = ReadStoredRecord(image, number, present, failure);
    // CutShort and Missing are answers, not failures: they go back unsaid, and the caller words
    // them with the help of `present`.
    Said(read != RecordRead::Failed, image, failure);
    return read;
}

bool ScanImage(ImageSource& image, ImageScan& scan, ScanDigests digests) {
    ImageFailure failure;
    return Said(ScanImage(image, scan, digests, failure), image, failure);
}

bool ScanImageAndItsBootRecord(ImageSource& image, CheckedRecord& first, RecordFinding& status,
                               ImageScan& scan, ScanDigests digests) {
    ImageFailure failure;
    return Said(ScanImageAndItsBootRecord(image, first, status, scan, digests, failure), image,
                failure);
}
