#include "platform/io_loops.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int ReadFully(int fd, int64_t offset, uint8_t* bytes, size_t length, size_t& done) {
    done = 0;
    while (done < length) {
        const ssize_t n = pread(fd, bytes + done, length - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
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

int WriteFully(int fd, int64_t offset, const uint8_t* bytes, size_t length, size_t& done) {
    done = 0;
    while (done < length) {
        const ssize_t n = pwrite(fd, bytes + done, length - done,
                                 static_cast<off_t>(offset) + static_cast<off_t>(done));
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
