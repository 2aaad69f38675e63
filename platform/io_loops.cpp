// The one pair of transfer calls and the loops over EINTR (io_loops.h).
#include "platform/io_loops.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The one loop of every transfer: again after EINTR and after a short transfer, until the file
// ends (a read of 0) or the system stores no more (a write of 0).
template <class Bytes, class Call>
int MoveFully(int fd, int64_t offset, Bytes bytes, size_t length, size_t& done, Call call) {
    done = 0;
    while (done < length) {
        const ssize_t n = call(fd, bytes + done, length - done,
                               static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

int ReadFully(int fd, int64_t offset, uint8_t* bytes, size_t length, size_t& done) {
    return MoveFully(fd, offset, bytes, length, done, pread);
}

int WriteFully(int fd, int64_t offset, const uint8_t* bytes, size_t length, size_t& done) {
    return MoveFully(fd, offset, bytes, length, done, pwrite);
}

int SyncDescriptor(int fd, bool all) {
    while ((all ? fsync(fd) : fdatasync(fd)) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

int OpenRetryingEintr(const char* path, int flags, unsigned mode) {
    for (;;) {
        const int fd = open(path, flags, static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

int OpenAtRetryingEintr(int folder, const char* path, int flags, unsigned mode) {
    for (;;) {
        const int fd = openat(folder, path, flags, static_cast<mode_t>(mode));
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}
