// The image layer's failures in qivtool's words, and the readings that say them.
#include "qivtool/image_reading.h"

#include "qivtool/complain.h"

#include <cinttypes>

std::string SayImageFailure(const ImageSource& image, const ImageFailure& failure) {
    const char* name = image.Name;
    switch (failure.Kind) {
    case ImageFailureKind::None:
        break;
    case ImageFailureKind::PipeOrSocket:
        return Complain(name, "a pipe or a socket, not an image file");
    case ImageFailureKind::NotAFile:
        return Complain(name, "neither a block device nor a regular file");
    case ImageFailureKind::System:
        return ComplainErrno(name, failure.Error);
    case ImageFailureKind::TooShort:
        return Complain(name, "too short for an image: %d bytes, and the header record alone is %d",
                        failure.Present, RecordSize);
    case ImageFailureKind::RawDisk:
        return Complain(name,
                        "looks like a raw disk image (%" PRId64
                        " sectors of 512 bytes behind a FAT boot sector), not a QIV image; "
                        "'qivtool pack %s IMAGE' makes a QIV image of it",
                        image.Length / 512, name);
    case ImageFailureKind::NoDiskCount:
        return Complain(name, "the header count %" PRId32 " is no disk's sector count",
                        image.HeaderCount);
    }
    return std::string();
}

namespace {

// True, or false with the failure said.
bool Said(bool went, const ImageSource& image, const ImageFailure& failure) {
    if (!went && failure.Kind != ImageFailureKind::None) {
        SayImageFailure(image, failure);
    }
    return went;
}

} // namespace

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
