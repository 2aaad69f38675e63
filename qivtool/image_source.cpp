/*
 * Opens an image for reading, takes the sector count from its header record and hands out single
 * records by number. Each read goes through the one-record path into Batch, so a record's bytes
 * last only until the next read. The refusals after opening close the reader again, and the text
 * of a failure is kept in Failure for reports that repeat it. The stricter opening builds on the
 * plain one and adds a check of the header count.
 */
#include "qivtool/image_source.h"

#include "qivtool/complain.h"
#include "qivtool/raw_disk_guess.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace {

// The system's error is taken before the close. Where there is none, a short read is reported as
// EIO and other codes as EINVAL.
bool Refuse(ImageSource& image, uint16_t code) {
    const int error = image.Reader.File.Error;
    image.Failure =
        ComplainErrno(image.Name, error != 0 ? error : (code == CodeShortRead ? EIO : EINVAL));
    CloseImageSource(image);
    return false;
}

} // namespace

bool OpenImageSource(const char* name, ImageSource& image) {
    image.Name = name;
    // What an earlier use left behind is cleared first, so a refusal before the header is read
    // does not show an old length or count.
    image.Failure.clear();
    image.Length = 0;
    image.HeaderCount = 0;
    // Asked before opening, since opening a FIFO to read can block until something opens it for
    // writing. Nothing is open yet, so this return needs no close.
    if (FileNameIsPipeOrSocket(name)) {
        image.Failure = Complain(name, "a pipe or a socket, not an image file");
        return false;
    }
    const uint16_t opened = OpenImage(image.Reader, name, false);
    if (opened != 0) {
        return Refuse(image, opened);
    }
    // A device such as /dev/urandom has no length to end a read at and gives bytes for ever: no
    // image is kept there.
    if (FileIsCharacterDevice(image.Reader.File)) {
        image.Failure = Complain(name, "neither a block device nor a regular file");
        CloseImageSource(image);
        return false;
    }
    image.Length = image.Reader.Length;
    int present = 0;
    switch (ReadImageRecord(image, 0, image.Header, present)) {
    case RecordRead::Whole: {
        image.HeaderCount = image.Header.Check;
        uint8_t first[512];
        // ReadImageRecord leaves the undecoded record 0 in the batch; its first 512 bytes are
        // where a raw disk image would have its boot sector.
        memcpy(first, image.Batch.Records[0], sizeof first);
        if (LooksLikeRawDisk(image.Length, first)) {
            image.Failure = ComplainRawDisk(name, image.Length);
            break;
        }
        return true;
    }
    case RecordRead::CutShort:
    case RecordRead::Missing:
        image.Failure =
            Complain(name, "too short for an image: %d bytes, and the header record alone is %d",
                     present, RecordSize);
        break;
    // ReadStoredRecord has already said the reason and stored it, so only the close below is left
    // to do.
    case RecordRead::Failed:
        break;
    }
    CloseImageSource(image);
    return false;
}

void CloseImageSource(ImageSource& image) {
    CloseImage(image.Reader);
}

RecordRead ReadStoredRecord(ImageSource& image, int64_t number, int& present) {
    present = 0;
    // The reader takes 32-bit record numbers. One outside that range counts as missing, with
    // nothing read, so the cast below cannot change the number.
    if (number < 0 || number > INT32_MAX) {
        return RecordRead::Missing;
    }
    int32_t got = 0;
    const uint16_t code =
        ReadRecords(image.Reader, static_cast<int32_t>(number), 1, image.Batch, got, present);
    if (got == 1) {
        present = RecordSize;
        return RecordRead::Whole;
    }
    // A short read is the end of the file, not an error, and `present` tells its two cases apart:
    // 0 bytes is Missing, 100 bytes is CutShort.
    if (code != CodeShortRead) {
        image.Failure =
            ComplainErrno(image.Name, image.Reader.File.Error != 0 ? image.Reader.File.Error : EIO);
        return RecordRead::Failed;
    }
    return present == 0 ? RecordRead::Missing : RecordRead::CutShort;
}

// `record` is written only when the read is Whole; otherwise it keeps what it held before.
RecordRead ReadImageRecord(ImageSource& image, int64_t number, ImageRecord& record, int& present) {
    const RecordRead read = ReadStoredRecord(image, number, present);
    if (read == RecordRead::Whole) {
        DecodeRecord(image.Batch.Records[0], record);
    }
    return read;
}

bool OpenDiskImageSource(const char* name, ImageSource& image) {
    if (!OpenImageSource(name, image)) {
        return false;
    }
    // OpenImageSource closes the image on its own failures, so this later refusal has to do its
    // own closing.
    if (!IsDiskSectorCount(image.HeaderCount)) {
        image.Failure = Complain(name, "the header count %" PRId32 " is no disk's sector count",
                                 image.HeaderCount);
        CloseImageSource(image);
        return false;
    }
    return true;
}
