#include "qivtool/image_source.h"

#include "qivtool/complain.h"
#include "qivtool/file_length.h"
#include "qivtool/raw_disk_guess.h"

#include <cerrno>
#include <cinttypes>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool OpenImageSource(const char* name, ImageSource& image) {
    image = ImageSource{};
    image.Name = name;
    image.Fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (image.Fd < 0) {
        ComplainErrno(name, errno);
        return false;
    }
    struct stat info;
    if (fstat(image.Fd, &info) != 0) {
        ComplainErrno(name, errno);
        CloseImageSource(image);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        ComplainErrno(name, EISDIR);
        CloseImageSource(image);
        return false;
    }
    if (!MeasureLength(image.Fd, info, image.Length)) {
        ComplainErrno(name, errno);
        CloseImageSource(image);
        return false;
    }
    int present = 0;
    switch (ReadImageRecord(image, 0, image.Header, present)) {
    case RecordRead::Whole:
        image.HeaderCount = image.Header.Check;
        if (LooksLikeRawDisk(image)) {
            ComplainRawDisk(image);
            break;
        }
        return true;
    case RecordRead::CutShort:
    case RecordRead::Missing:
        Complain(name, "too short for an image: %d bytes, and the header record alone is %d",
                 present, RecordSize);
        break;
    case RecordRead::Failed:
        break;
    }
    CloseImageSource(image);
    return false;
}

void CloseImageSource(ImageSource& image) {
    if (image.Fd >= 0) {
        close(image.Fd);
    }
    image.Fd = -1;
}

RecordRead ReadImageRecord(const ImageSource& image, int64_t number, ImageRecord& record,
                           int& present) {
    uint8_t bytes[RecordSize];
    const off_t offset = static_cast<off_t>(number) * RecordSize;
    int done = 0;
    while (done < RecordSize) {
        const ssize_t n =
            pread(image.Fd, bytes + done, static_cast<size_t>(RecordSize - done), offset + done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ComplainErrno(image.Name, errno);
            return RecordRead::Failed;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<int>(n);
    }
    present = done;
    if (done == 0) {
        return RecordRead::Missing;
    }
    if (done < RecordSize) {
        return RecordRead::CutShort;
    }
    DecodeRecord(bytes, record);
    return RecordRead::Whole;
}

bool OpenDiskImageSource(const char* name, ImageSource& image) {
    if (!OpenImageSource(name, image)) {
        return false;
    }
    if (!IsDiskSectorCount(image.HeaderCount)) {
        Complain(name, "the header count %" PRId32 " is no disk's sector count", image.HeaderCount);
        CloseImageSource(image);
        return false;
    }
    return true;
}
