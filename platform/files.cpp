#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint16_t CodeFileNotFound = 2;
constexpr uint16_t CodePathNotFound = 3;
constexpr uint16_t CodeShortRead = 100;
constexpr uint16_t CodeShortWrite = 101;
constexpr uint16_t CodeNotOpen = 103;

// Whether the directory that would hold `name` exists: it tells "file not found" from "path not
// found" for ENOENT.
bool DirectoryPartExists(const char* name) {
    static char directory[PATH_MAX + 1];
    const char* slash = strrchr(name, '/');
    if (slash == nullptr) {
        return true;
    }
    size_t length = static_cast<size_t>(slash - name);
    if (length == 0) {
        return true; // the root directory
    }
    if (length > PATH_MAX) {
        return false;
    }
    memcpy(directory, name, length);
    directory[length] = '\0';
    struct stat info;
    return stat(directory, &info) == 0 && S_ISDIR(info.st_mode);
}

uint16_t OpenWith(FileHandle& file, const char* name, int flags) {
    file.Fd = -1;
    file.Written = false;
    for (;;) {
        const int fd = open(name, flags | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            file.Fd = fd;
            return 0;
        }
        if (errno != EINTR) {
            return FileFailureCode(errno, name);
        }
    }
}

} // namespace

uint16_t FileFailureCode(int error, const char* name) {
    switch (error) {
    case ENOENT:
        return (name != nullptr && !DirectoryPartExists(name)) ? CodePathNotFound
                                                               : CodeFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return CodePathNotFound;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
        return 5;
    case EBADF:
        return 6;
    case ENOMEM:
        return 8; // insufficient memory
    case ENXIO:
    case ENODEV:
        return 21; // drive not ready
    case ESPIPE:
    case EOVERFLOW:
        return 25; // seek error
    case EBUSY:
        return 32; // sharing violation
    case EAGAIN:
        return 33; // lock violation
    case EINVAL:
        return 87; // invalid parameter
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return CodeShortWrite;
    case EROFS:
        return 150;
    case ENOMEDIUM:
        return 152;
    case EIO:
        return 162;
    default:
        return 31; // general failure
    }
}

uint16_t FileCreate(FileHandle& file, const char* name) {
    return OpenWith(file, name, O_RDWR | O_CREAT | O_TRUNC);
}

uint16_t FileOpen(FileHandle& file, const char* name) {
    return OpenWith(file, name, O_RDWR);
}

uint16_t FileSeek(FileHandle& file, int64_t offset) {
    if (file.Fd < 0) {
        return CodeNotOpen;
    }
    if (lseek(file.Fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return FileFailureCode(errno, nullptr);
    }
    return 0;
}

uint16_t FileRead(FileHandle& file, uint8_t* bytes, size_t length) {
    if (file.Fd < 0) {
        return CodeNotOpen;
    }
    size_t got = 0;
    while (got < length) {
        const ssize_t n = read(file.Fd, bytes + got, length - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return FileFailureCode(errno, nullptr);
        }
        if (n == 0) {
            return CodeShortRead;
        }
        got += static_cast<size_t>(n);
    }
    return 0;
}

uint16_t FileWrite(FileHandle& file, const uint8_t* bytes, size_t length) {
    if (file.Fd < 0) {
        return CodeNotOpen;
    }
    file.Written = true;
    size_t put = 0;
    while (put < length) {
        const ssize_t n = write(file.Fd, bytes + put, length - put);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return FileFailureCode(errno, nullptr);
        }
        if (n == 0) {
            return CodeShortWrite;
        }
        put += static_cast<size_t>(n);
    }
    return 0;
}

uint16_t FileClose(FileHandle& file) {
    if (file.Fd < 0) {
        return CodeNotOpen;
    }
    uint16_t code = 0;
    // A special file that cannot be synced (EINVAL) holds nothing that a sync could save.
    if (file.Written && fsync(file.Fd) != 0 && errno != EINVAL) {
        code = FileFailureCode(errno, nullptr);
    }
    if (close(file.Fd) != 0 && code == 0 && errno != EINTR) {
        code = FileFailureCode(errno, nullptr);
    }
    file.Fd = -1;
    file.Written = false;
    return code;
}

bool FileOpensForUpdate(const char* name) {
    if (name[0] == '\0') {
        return false;
    }
    // Non-blocking, so that a FIFO or a device of that name cannot make the test wait.
    const int fd = open(name, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}
