// A file's SHA-256, a batch of bytes a read.
#include "image/file_digest.h"

#include "image/digests.h"
#include "platform/file_io.h"
#include "platform/signals.h"

#include <cerrno>

FileDigestResult FileSha256(const char* name, RecordBatch& buffer, std::string& digest,
                            int& error) {
    digest.clear();
    error = 0;
    FileHandle file;
    int64_t length = 0;
    uint16_t code = FileOpenForReading(file, name, false);
    if (code != 0) {
        error = file.Error != 0 ? file.Error : EIO;
        return error == ENOENT || error == ENOTDIR ? FileDigestResult::Missing
                                                   : FileDigestResult::Failed;
    }
    // A character device (/dev/zero) has no end to read to.
    if (FileIsCharacterDevice(file)) {
        (void)FileClose(file);
        error = EINVAL;
        return FileDigestResult::Failed;
    }
    code = FileLength(file, length);
    Sha256Digest sha;
    uint8_t* bytes = buffer.Records[0];
    // Read to the length the file had when opened, as the image reader does: a file that grows
    // meanwhile cannot keep the read going for ever.
    for (int64_t at = 0; code == 0 && at < length;) {
        if (PendingSignal() != 0) {
            (void)FileClose(file);
            return FileDigestResult::Interrupted;
        }
        const int64_t left = length - at;
        const size_t asked =
            left < static_cast<int64_t>(sizeof buffer) ? static_cast<size_t>(left) : sizeof buffer;
        size_t got = 0;
        code = FileReadAt(file, at, bytes, asked, got);
        sha.Add(bytes, got);
        at += static_cast<int64_t>(got);
        if (code == CodeShortRead) {
            code = 0; // cut shorter since it was opened: the digest is of what it held
            break;
        }
    }
    if (code != 0) {
        error = file.Error != 0 ? file.Error : EIO;
        (void)FileClose(file);
        return FileDigestResult::Failed;
    }
    (void)FileClose(file);
    digest = sha.Finish();
    return FileDigestResult::Done;
}
