/*
 * Keeps the image file of a rescue on disk: opens and locks it, works out which sectors it already
 * holds, fills it to full length and then takes sectors one at a time. Record 0 is the header,
 * with the sector count in its checksum field, and sector s lies in record s + 1. OpenRescueImage
 * comes first; CompleteRescueImage must follow before WriteRescuedSector, because a new image has
 * no Good entries until then. The order of writes, placeholders before the header, lets an
 * interrupted start be recognised and taken up again. Every failure is reported where it happens,
 * and callers just pass it on.
 */
#include "qivtool/rescue_image.h"

#include "image/checksum.h"
#include "platform/files.h"
#include "qivtool/complain.h"
#include "qivtool/image_source.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops because pwrite may take fewer bytes than asked for, and a signal may interrupt it. A
// return of 0 sets no errno and would repeat forever, so it is reported as a full disk.
bool WriteAt(RescueImage& image, int64_t offset, const uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pwrite(image.Fd, bytes + done, length - done,
                                 static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ComplainErrno(image.Name.c_str(), n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The record's number alone fixes its place, at number * RecordSize, so records can be rewritten
// in any order without moving others.
bool WriteRecordAt(RescueImage& image, int64_t number, const ImageRecord& record) {
    uint8_t bytes[RecordSize];
    EncodeRecord(record, bytes);
    return WriteAt(image, number * RecordSize, bytes, sizeof bytes);
}

// Contract: the bytes read; fewer than `length` only at the end of the file; -1 on failure,
// reported.
ssize_t ReadAt(const RescueImage& image, int64_t offset, uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = pread(image.Fd, bytes + done, length - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ComplainErrno(image.Name.c_str(), errno);
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Rebuilds Good from the file itself, as no separate list of rescued sectors is read here. A
// placeholder fails the test by its checksum of -1, which ChecksumOf never gives. Record 1 is kept
// whole for ChooseRescueGeometry to compare with the drive's boot sector.
bool ReadRecordStates(RescueImage& image) {
    image.Good.assign(static_cast<size_t>(image.Count), false);
    uint8_t bytes[RecordSize];
    for (int64_t number = 1; number <= image.Count; ++number) {
        const ssize_t got = ReadAt(image, number * RecordSize, bytes, sizeof bytes);
        if (got < 0) {
            return false;
        }
        if (got < RecordSize) {
            break; // the file ends here; the rest is filled in by CompleteRescueImage
        }
        ImageRecord record;
        DecodeRecord(bytes, record);
        if (ChecksumOf(record.Data) == record.Check) {
            image.Good[static_cast<size_t>(number - 1)] = true;
            if (number == 1) {
                image.BootRecord = record;
            }
        }
    }
    return true;
}

// Record 1, where the file has it, is a placeholder: what the first steps of a new rescue leave.
bool HoldsOnlyPlaceholders(const RescueImage& image) {
    uint8_t bytes[RecordSize];
    const ssize_t got = ReadAt(image, RecordSize, bytes, sizeof bytes);
    // A file that ends before or inside record 1 holds no rescued sector and counts as a
    // placeholder too; a failed read does not.
    if (got < RecordSize) {
        return got >= 0;
    }
    ImageRecord record;
    DecodeRecord(bytes, record);
    const ImageRecord placeholder{UnreadCheck, {}};
    return record.Check == placeholder.Check &&
           std::equal(std::begin(record.Data), std::end(record.Data), placeholder.Data);
}

} // namespace

ImageOpening OpenRescueImage(const char* name, RescueImage& image) {
    image = RescueImage{};
    image.Name = name;
    struct stat before;
    // Asked before the open, since O_CREAT does not tell whether it made the file, and
    // CloseRescueImage may remove only one that this run made.
    const bool existed = stat(name, &before) == 0;
    // Without O_TRUNC, because what the file already holds is what a resumed rescue builds on.
    image.Fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (image.Fd < 0) {
        ComplainErrno(name, errno);
        return ImageOpening::Failed;
    }
    image.Created = !existed;
    struct stat info;
    if (fstat(image.Fd, &info) != 0) {
        ComplainErrno(name, errno);
        CloseRescueImage(image, true);
        return ImageOpening::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        Complain(name, "not a regular file; a rescue writes its image into one");
        CloseRescueImage(image, false);
        return ImageOpening::Failed;
    }
    // The same lock qiv takes on an image it writes: neither waits for the other. Asked before
    // this rescue takes its own, which the question would otherwise see.
    if (FileBeingWritten(name) || flock(image.Fd, LOCK_EX | LOCK_NB) != 0) {
        Complain(name, "being written by another program (a rescue or diskqiv); try again when it "
                       "has ended");
        CloseRescueImage(image, false);
        return ImageOpening::Busy;
    }
    image.Length = static_cast<int64_t>(info.st_size);
    ImageRecord header;
    uint8_t bytes[RecordSize];
    const ssize_t got = ReadAt(image, 0, bytes, sizeof bytes);
    if (got < 0) {
        CloseRescueImage(image, true);
        return ImageOpening::Failed;
    }
    // A file too short for a header leaves Count at 0 and is treated as new below.
    if (got == RecordSize) {
        DecodeRecord(bytes, header);
        image.Count = header.Check;
    }
    // A header of 0 is one never written, the placeholders going first and the header last: the
    // file is taken as new only when it holds nothing else.
    if (image.Count == 0) {
        if (got == RecordSize && !HoldsOnlyPlaceholders(image)) {
            Complain(name, "its header count is 0, and it holds more than an unfinished rescue "
                           "leaves; not an image a rescue can go on with");
            CloseRescueImage(image, false);
            return ImageOpening::Failed;
        }
        // Count is still 0 and Good empty here; CompleteRescueImage sets both once the geometry is
        // known.
        return ImageOpening::Opened;
    }
    // Checked before ReadRecordStates sizes Good by this number, which comes straight from the
    // file and may be negative or huge.
    if (image.Count < 1 || image.Count > HighestHeaderCount) {
        Complain(name,
                 "the header count %" PRId32 " is no disk's sector count; not an image a "
                 "rescue can go on with",
                 image.Count);
        CloseRescueImage(image, false);
        return ImageOpening::Failed;
    }
    // Only a longer file is refused. A shorter one is a rescue cut off while it was being filled,
    // and CompleteRescueImage adds the rest.
    if (image.Length > ImageLengthFor(image.Count)) {
        Complain(name,
                 "%" PRId64 " bytes, longer than the %" PRId64 " of %" PRId32
                 " sectors; not an image a rescue can go on with",
                 image.Length, ImageLengthFor(image.Count), image.Count);
        CloseRescueImage(image, false);
        return ImageOpening::Failed;
    }
    if (!ReadRecordStates(image)) {
        CloseRescueImage(image, false);
        return ImageOpening::Failed;
    }
    return ImageOpening::Opened;
}

bool CompleteRescueImage(RescueImage& image, int32_t count) {
    const bool headerless = image.Count == 0;
    if (headerless) {
        image.Count = count;
        image.Good.assign(static_cast<size_t>(count), false);
    }
    // Records wholly in the file stay as they are; from the first one that is not, placeholders.
    int64_t first = image.Length / RecordSize;
    // Record 0 is left alone in an image without a header. Writing behind it leaves zeros there,
    // so a run that stops here is seen next time as a header of 0.
    if (headerless || first < 1) {
        first = 1;
    }
    ImageRecord placeholder;
    placeholder.Check = UnreadCheck;
    for (int64_t number = first; number <= image.Count; ++number) {
        if (!WriteRecordAt(image, number, placeholder)) {
            return false;
        }
    }
    // The placeholders have to be durable before the header is written. Otherwise a crash could
    // leave a header that promises records the file does not have.
    if (!SyncRescueImage(image)) {
        return false;
    }
    if (headerless) {
        ImageRecord header;
        header.Check = image.Count;
        if (!WriteRecordAt(image, 0, header) || !SyncRescueImage(image)) {
            return false;
        }
    }
    image.Length = ImageLengthFor(image.Count);
    return true;
}

// `sector` counts from 0 and must lie within Good. The sector is marked good only after its whole
// record is written; making it durable is left to a call of SyncRescueImage.
bool WriteRescuedSector(RescueImage& image, int64_t sector, const uint8_t (&data)[512]) {
    ImageRecord record;
    std::copy(std::begin(data), std::end(data), record.Data);
    record.Check = ChecksumOf(record.Data);
    if (!WriteRecordAt(image, sector + 1, record)) {
        return false;
    }
    image.Good[static_cast<size_t>(sector)] = true;
    return true;
}

bool SyncRescueImage(RescueImage& image) {
    // Only an interruption is tried again. After a real error the kernel may drop the unwritten
    // data, and a second call could then succeed without it being on the disk.
    while (fdatasync(image.Fd) != 0) {
        if (errno != EINTR) {
            ComplainErrno(image.Name.c_str(), errno);
            return false;
        }
    }
    return true;
}

void CloseRescueImage(RescueImage& image, bool removeIfEmpty) {
    if (image.Fd < 0) {
        return;
    }
    struct stat info;
    // The size is asked anew, as Length dates from the opening and the file may have been written
    // since.
    const bool empty = fstat(image.Fd, &info) == 0 && info.st_size == 0;
    if (removeIfEmpty && image.Created && empty) {
        // Removed while the descriptor, and with it any lock, is still held.
        unlink(image.Name.c_str());
    }
    close(image.Fd);
    // Makes a second call harmless: it returns at the first test.
    image.Fd = -1;
}
