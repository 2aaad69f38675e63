// Opening an image file for reading, and reading one record of it.
#include "image/image_source.h"

#include "image/raw_disk.h"

#include <cerrno>
#include <cstring>

namespace {

// Closes the image and returns false, so that a caller can return the refusal directly. An `error`
// taken from the image is evaluated before the close.
bool Refuse(ImageSource& image, ImageFailure& failure, ImageFailureKind kind, int error = 0) {
    failure.Kind = kind;
    failure.Error = error;
    CloseImageSource(image);
    return false;
}

// The errno of the image's last failed transfer, or `otherwise` where the system named none.
int ErrorOf(const ImageSource& image, int otherwise) {
    return image.Reader.File.Error != 0 ? image.Reader.File.Error : otherwise;
}

} // namespace

// Leaves the image open only when it returns true.
bool OpenImageSource(const char* name, ImageSource& image, ImageFailure& failure) {
    image.Name = name;
    image.Length = 0;
    image.HeaderCount = 0;
    failure = ImageFailure{};
    // Asked before the open, since opening a pipe can wait for a writer. Nothing is open yet, so
    // there is nothing to close.
    if (FileNameIsPipeOrSocket(name)) {
        failure.Kind = ImageFailureKind::PipeOrSocket;
        return false;
    }
    const uint16_t opened = OpenImage(image.Reader, name, false);
    if (opened != 0) {
        return Refuse(image, failure, ImageFailureKind::System,
                      ErrorOf(image, opened == CodeShortRead ? EIO : EINVAL));
    }
    // A device such as /dev/urandom has no length to end a read at and gives bytes for ever: no
    // image is kept there.
    if (FileIsCharacterDevice(image.Reader.File)) {
        return Refuse(image, failure, ImageFailureKind::NotAFile);
    }
    image.Length = image.Reader.Length;
    int present = 0;
    switch (ReadImageRecord(image, 0, image.Header, present, failure)) {
    case RecordRead::Whole: {
        image.HeaderCount = image.Header.Check;
        // ReadImageRecord left the stored bytes of record 0 in the batch. The raw disk test needs
        // the file's first bytes as they stand, not the decoded header.
        uint8_t first[RecordDataSize];
        memcpy(first, image.Batch.Records[0], sizeof first);
        if (LooksLikeRawDisk(image.Length, first)) {
            return Refuse(image, failure, ImageFailureKind::RawDisk);
        }
        return true;
    }
    case RecordRead::CutShort:
    case RecordRead::Missing:
        // An empty file comes here as Missing with 0 bytes present, a file of 200 bytes as
        // CutShort with 200.
        failure.Present = present;
        return Refuse(image, failure, ImageFailureKind::TooShort);
    // ReadStoredRecord has already filled `failure`, so only the close is left to do.
    case RecordRead::Failed:
        break;
    }
    CloseImageSource(image);
    return false;
}

bool OpenDiskImageSource(const char* name, ImageSource& image, ImageFailure& failure) {
    if (!OpenImageSource(name, image, failure)) {
        return false;
    }
    // Refuse closes the image that OpenImageSource left open.
    if (!IsDiskSectorCount(image.HeaderCount)) {
        return Refuse(image, failure, ImageFailureKind::NoDiskCount);
    }
    return true;
}

void CloseImageSource(ImageSource& image) {
    CloseImage(image.Reader);
}

RecordRead ReadStoredRecord(ImageSource& image, int64_t number, int& present,
                            ImageFailure& failure) {
    present = 0;
    // Tested before the cast to 32 bits, which would turn 4294967296 into 0 and read the header
    // instead.
    if (number < 0 || number > INT32_MAX) {
        return RecordRead::Missing;
    }
    int32_t got = 0;
    const uint16_t code =
        ReadRecords(image.Reader, static_cast<int32_t>(number), 1, image.Batch, got, present);
    // A record that arrived whole counts, whatever the code says.
    if (got == 1) {
        present = RecordSize;
        return RecordRead::Whole;
    }
    // Only a short read means that the file ended; any other code without a whole record is a
    // failure. After a short read `present` decides: 0 bytes is Missing, 200 is CutShort.
    if (code != CodeShortRead) {
        failure.Kind = ImageFailureKind::System;
        failure.Error = ErrorOf(image, EIO);
        return RecordRead::Failed;
    }
    return present == 0 ? RecordRead::Missing : RecordRead::CutShort;
}

RecordRead ReadImageRecord(ImageSource& image, int64_t number, ImageRecord& record, int& present,
                           ImageFailure& failure) {
    const RecordRead read = ReadStoredRecord(image, number, present, failure);
    // For any other outcome `record` keeps what it held, so callers must look at the result first.
    if (read == RecordRead::Whole) {
        DecodeRecord(image.Batch.Records[0], record);
    }
    return read;
}
