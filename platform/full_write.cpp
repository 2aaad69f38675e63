// A whole buffer written to a descriptor (full_write.h).
#include "platform/full_write.h"

#include <cerrno>
#include <unistd.h>

// A write that returns 0 counts as failure, since retrying might never end. On false, some bytes
// may already be written.
bool FullWrite(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t done = write(fd, bytes, length);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes += done;
        length -= static_cast<size_t>(done);
    }
    return true;
}
