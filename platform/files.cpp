#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint16_t CodeFileNotFound = 2;
constexpr uint16_t CodePathNotFound = 3;
constexpr uint16_t CodeShortRead = 100;
constexpr uint16_t CodeShortWrite = 101;
constexpr uint16_t CodeNotOpen = 103;
constexpr std::string_view PartSuffix = ".part";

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
    file.Position = 0;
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

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The rename is durable only once the folder that holds the name is.
uint16_t SyncFolderOf(const char* name) {
    static char folder[FileNameCapacity];
    const char* slash = strrchr(name, '/');
    if (slash == nullptr) {
        folder[0] = '.';
        folder[1] = '\0';
    } else {
        const size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
        memcpy(folder, name, length);
        folder[length] = '\0';
    }
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return FileFailureCode(errno, nullptr);
    }
    uint16_t code = 0;
    while (fsync(fd) != 0) {
        if (errno != EINTR) {
            code = errno == EINVAL ? 0 : FileFailureCode(errno, nullptr);
            break;
        }
    }
    close(fd);
    return code;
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
    file = FileHandle{};
    if (strlen(name) + 5 >= FileNameCapacity) {
        return FileFailureCode(ENAMETOOLONG, name);
    }
    struct stat existing;
    const bool exists = stat(name, &existing) == 0;
    if (!exists && errno != ENOENT) {
        return FileFailureCode(errno, name);
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // Renaming over a device would replace the device, not write to it.
        return OpenWith(file, name, O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (exists && access(name, W_OK) != 0) {
        return FileFailureCode(errno, name);
    }
    if (!FileWorkName(name, file.WorkName, sizeof file.WorkName)) {
        return FileFailureCode(ENAMETOOLONG, name);
    }
    const size_t finalLength = strlen(file.WorkName) - PartSuffix.size();
    memcpy(file.FinalName, file.WorkName, finalLength);
    file.FinalName[finalLength] = '\0';
    const mode_t mode = exists ? (existing.st_mode & 07777) : NewFileMode();

    // The lock is the claim on the name: a file renamed away while it was being taken is no
    // longer the one to write, and the open starts again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint16_t code = OpenWith(file, file.WorkName, O_RDWR | O_CREAT | O_NOFOLLOW);
        if (code != 0) {
            return code;
        }
        const int fd = file.Fd;
        struct stat opened;
        struct stat named;
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            close(fd);
            file.Fd = -1;
            return FileFailureCode(EACCES, nullptr);
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            file.Fd = -1;
            return error == EWOULDBLOCK ? CodeBeingWritten : FileFailureCode(error, nullptr);
        }
        if (lstat(file.WorkName, &named) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            close(fd);
            file.Fd = -1;
            continue;
        }
        if (ftruncate(fd, 0) != 0 || fchmod(fd, mode) != 0) {
            const int error = errno;
            close(fd);
            file.Fd = -1;
            return FileFailureCode(error, nullptr);
        }
        file.Replacing = true;
        return 0;
    }
    return CodeBeingWritten;
}

uint16_t FileOpen(FileHandle& file, const char* name) {
    const uint16_t code = OpenWith(file, name, O_RDONLY);
    struct stat info;
    if (code == 0 && fstat(file.Fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(file.Fd);
        file.Fd = -1;
        return FileFailureCode(EISDIR, name);
    }
    return code;
}

// Where the symbolic link `name` leads when that file does not exist yet: its target, taken from
// the link's own folder when relative. False when that does not fit.
bool LinkTarget(const char* name, char (&target)[PATH_MAX]) {
    static char read[PATH_MAX];
    const ssize_t length = readlink(name, read, sizeof read - 1);
    if (length <= 0) {
        return false;
    }
    read[length] = '\0';
    const char* slash = strrchr(name, '/');
    const size_t folder =
        (read[0] == '/' || slash == nullptr) ? 0 : static_cast<size_t>(slash - name) + 1;
    if (folder + static_cast<size_t>(length) + 1 > sizeof target) {
        return false;
    }
    memcpy(target, name, folder);
    memcpy(target + folder, read, static_cast<size_t>(length) + 1);
    return true;
}

bool FileWorkName(const char* name, char* work, size_t capacity) {
    static char resolved[PATH_MAX];
    struct stat link;
    const char* final = name;
    // A symbolic link stays: the image it leads to is the one replaced, or made where it leads.
    if (lstat(name, &link) == 0 && S_ISLNK(link.st_mode) &&
        (realpath(name, resolved) != nullptr || (errno == ENOENT && LinkTarget(name, resolved)))) {
        final = resolved;
    }
    const size_t length = strlen(final);
    if (length + PartSuffix.size() + 1 > capacity) {
        return false;
    }
    memcpy(work, final, length);
    memcpy(work + length, PartSuffix.data(), PartSuffix.size());
    work[length + PartSuffix.size()] = '\0';
    return true;
}

namespace {

// A shared lock is refused only while a writer holds its exclusive one.
bool HeldByAWriter(const char* name) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    const bool held = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

} // namespace

bool FileBeingWritten(const char* name) {
    static char work[FileNameCapacity];
    // A new image is claimed through its work file; an image that is filled in place (a rescue)
    // through itself.
    return (FileWorkName(name, work, sizeof work) && HeldByAWriter(work)) || HeldByAWriter(name);
}

bool FileNameExists(const char* name) {
    struct stat info;
    return name[0] != '\0' && stat(name, &info) == 0;
}

bool FileNameIsFolder(const char* name) {
    struct stat info;
    return name[0] != '\0' && stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

uint16_t FileSeek(FileHandle& file, int64_t offset) {
    if (file.Fd < 0) {
        return CodeNotOpen;
    }
    if (offset < 0) {
        return FileFailureCode(EINVAL, nullptr);
    }
    // Kept here, not in the system: every read and write goes to an explicit offset.
    file.Position = offset;
    return 0;
}

uint16_t FileRead(FileHandle& file, uint8_t* bytes, size_t length) {
    size_t got = 0;
    const uint16_t code = FileReadAt(file, file.Position, bytes, length, got);
    file.Position += static_cast<int64_t>(got);
    return code;
}

uint16_t FileWrite(FileHandle& file, const uint8_t* bytes, size_t length) {
    size_t stored = 0;
    const uint16_t code = FileWriteAt(file, file.Position, bytes, length, stored);
    file.Position += static_cast<int64_t>(stored);
    return code;
}

uint16_t FileWriteAt(FileHandle& file, int64_t offset, const uint8_t* bytes, size_t length,
                     size_t& stored) {
    stored = 0;
    if (file.Fd < 0) {
        return CodeNotOpen;
    }
    file.Written = true;
    while (stored < length) {
        const ssize_t n = pwrite(file.Fd, bytes + stored, length - stored,
                                 static_cast<off_t>(offset) + static_cast<off_t>(stored));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return FileFailureCode(errno, nullptr);
        }
        if (n == 0) {
            return CodeShortWrite;
        }
        stored += static_cast<size_t>(n);
    }
    return 0;
}

uint16_t FileReadAt(FileHandle& file, int64_t offset, uint8_t* bytes, size_t length, size_t& got) {
    got = 0;
    if (file.Fd < 0) {
        return CodeNotOpen;
    }
    while (got < length) {
        const ssize_t n = pread(file.Fd, bytes + got, length - got,
                                static_cast<off_t>(offset) + static_cast<off_t>(got));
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

uint16_t FileSync(FileHandle& file) {
    if (file.Fd < 0) {
        return CodeNotOpen;
    }
    for (;;) {
        if (fsync(file.Fd) == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        // A special file that cannot be synced (EINVAL) holds nothing that a sync could save.
        return errno == EINVAL ? 0 : FileFailureCode(errno, nullptr);
    }
}

uint16_t FileClose(FileHandle& file) {
    if (file.Fd < 0) {
        return CodeNotOpen;
    }
    uint16_t code = file.Written ? FileSync(file) : 0;
    if (code == 0 && file.Replacing) {
        // Renamed while the lock is still held, so no second writer can claim the new image.
        if (rename(file.WorkName, file.FinalName) != 0) {
            code = FileFailureCode(errno, file.FinalName);
        } else {
            file.Replacing = false;
        }
    }
    if (close(file.Fd) != 0 && code == 0 && errno != EINTR) {
        code = FileFailureCode(errno, nullptr);
    }
    file.Fd = -1;
    file.Written = false;
    if (code == 0 && file.WorkName[0] != '\0' && !file.Replacing) {
        code = SyncFolderOf(file.FinalName);
    }
    return code;
}
