// Files opened, read and written at explicit offsets, and their failure codes (file_io.h).
#include "platform/file_io.h"

#include "platform/io_loops.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Whether the directory that would hold `name` exists: it tells "file not found" from "path not
// found" for ENOENT.
bool DirectoryPartExists(const char* name) {
    char directory[PATH_MAX + 1];
    const char* slash = strrchr(name, '/');
    // A bare name such as "disk.img" lies in the current directory, which is taken to exist;
    // "a/b/c.img" gives a length of 3 and so looks up "a/b".
    if (slash == nullptr) {
        return true;
    }
    const size_t length = static_cast<size_t>(slash - name);
    if (length == 0) {
        return true; // the root directory
    }
    // The array has room for PATH_MAX characters and the closing zero, so this bound also keeps
    // the copy inside it.
    if (length > PATH_MAX) {
        return false;
    }
    memcpy(directory, name, length);
    directory[length] = '\0';
    struct stat info;
    return stat(directory, &info) == 0 && S_ISDIR(info.st_mode);
}

// The errno comes in by value because FileFailureCode may call stat, which can overwrite errno.
// Callers pass a name only where ENOENT should tell a lost folder from a lost file.
uint16_t Failed(FileHandle& file, int error, const char* name = nullptr) {
    file.Error = error;
    return FileFailureCode(error, name);
}

} // namespace

// Several errno values share one code, so the code alone does not give the reason back; callers
// that need it keep the errno as well. Without a name, ENOENT is reported as file not found.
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
        return CodeAccessDenied;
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
        return CodeBeingWritten; // lock violation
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

uint16_t FileWriteAt(FileHandle& file, int64_t offset, const uint8_t* bytes, size_t length,
                     size_t& stored) {
    stored = 0;
    if (file.Fd < 0) {
        file.Error = 0;
        return CodeNotOpen;
    }
    // Set before the attempt, so that a write that fails halfway still makes FileClose sync the
    // part that was stored.
    file.Written = true;
    const int error = WriteFully(file.Fd, offset, bytes, length, stored);
    if (error != 0) {
        return Failed(file, error);
    }
    // No errno belongs to this case, so Error is cleared; otherwise the words of an earlier
    // failure would be shown for this one.
    if (stored < length) {
        file.Error = 0;
        return CodeShortWrite;
    }
    return 0;
}

// On a short read `got` still counts the bytes that arrived: 512 asked for with 200 left in the
// file gives CodeShortRead and got = 200. A request for 0 bytes on an open file succeeds unless
// ReadFully names an error.
uint16_t FileReadAt(FileHandle& file, int64_t offset, uint8_t* bytes, size_t length, size_t& got) {
    got = 0;
    if (file.Fd < 0) {
        file.Error = 0;
        return CodeNotOpen;
    }
    const int error = ReadFully(file.Fd, offset, bytes, length, got);
    if (error != 0) {
        return Failed(file, error);
    }
    if (got < length) {
        file.Error = 0;
        return CodeShortRead;
    }
    return 0;
}

uint16_t FileSync(FileHandle& file, bool all) {
    if (file.Fd < 0) {
        file.Error = 0;
        return CodeNotOpen;
    }
    // A device such as /dev/null has nothing to sync and says EINVAL; a file that cannot be
    // synced is no durable file.
    const int error = SyncDescriptor(file.Fd, all);
    return (error == 0 || (error == EINVAL && file.Device)) ? 0 : Failed(file, error);
}

// The first failure wins: a failed sync keeps its code and errno even if close fails too. Whatever
// the result, the handle ends up closed, so a second call returns CodeNotOpen.
uint16_t FileClose(FileHandle& file) {
    if (file.Fd < 0) {
        file.Error = 0;
        return CodeNotOpen;
    }
    uint16_t code = file.Written ? FileSync(file) : 0;
    // On Linux the descriptor is already released when close reports EINTR, so this is no failure,
    // and closing again could hit a descriptor opened since under the same number.
    if (close(file.Fd) != 0 && code == 0 && errno != EINTR) {
        code = Failed(file, errno);
    }
    file.Fd = -1;
    file.Written = false;
    return code;
}

uint16_t FileLength(FileHandle& file, int64_t& bytes) {
    struct stat info;
    if (fstat(file.Fd, &info) != 0) {
        return Failed(file, errno);
    }
    // For a block device st_size says nothing about the medium, so its size is asked of the driver
    // below. A character device takes this way out, and its st_size is no measure of what it can
    // deliver.
    if (!S_ISBLK(info.st_mode)) {
        bytes = static_cast<int64_t>(info.st_size);
        return 0;
    }
    uint64_t size = 0;
    if (ioctl(file.Fd, BLKGETSIZE64, &size) != 0) {
        return Failed(file, errno);
    }
    bytes = static_cast<int64_t>(size);
    return 0;
}

// The handle must not be open on entry: it is reset here, and a descriptor still in it would be
// lost without being closed. It receives the new descriptor only once every check has passed.
uint16_t FileOpenForReading(FileHandle& file, const char* name, bool shared) {
    file = FileHandle{};
    // Without O_NONBLOCK the open of a FIFO would wait for a writer that may never come.
    const int fd = OpenRetryingEintr(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return Failed(file, errno, name);
    }
    struct stat info;
    int refused = 0;
    if (fstat(fd, &info) != 0) {
        refused = errno;
    } else if (S_ISDIR(info.st_mode)) {
        refused = EISDIR;
    } else if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode) && !S_ISCHR(info.st_mode)) {
        // O_NONBLOCK was needed only for the open; it is cleared so that later reads of a device
        // wait for data instead of failing with EAGAIN.
        refused = EACCES; // a FIFO or a socket holds no image
    } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        // LOCK_NB makes a held exclusive lock an immediate refusal, which EAGAIN turns into
        // CodeBeingWritten. The lock belongs to the open descriptor and ends when that is closed.
        // Devices are not locked, even with `shared`.
        refused = errno;
    } else if (shared && S_ISREG(info.st_mode) && flock(fd, LOCK_SH | LOCK_NB) != 0) {
        refused = errno == EWOULDBLOCK ? EAGAIN : errno;
    }
    if (refused != 0) {
        close(fd);
        return Failed(file, refused, name);
    }
    file.Fd = fd;
    file.Device = !S_ISREG(info.st_mode);
    return 0;
}

bool FileIsCharacterDevice(const FileHandle& file) {
    struct stat info;
    return file.Fd >= 0 && fstat(file.Fd, &info) == 0 && S_ISCHR(info.st_mode);
}

// False also covers a symbolic link whose target is gone and a name that may not be looked up;
// FileNameError tells such cases apart.
bool FileNameExists(const char* name) {
    struct stat info;
    return name[0] != '\0' && stat(name, &info) == 0;
}

bool FileNameIsFolder(const char* name) {
    struct stat info;
    return name[0] != '\0' && stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileNameIsPipeOrSocket(const char* name) {
    struct stat info;
    return name[0] != '\0' && stat(name, &info) == 0 &&
           (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

int FileNameError(const char* name) {
    struct stat info;
    if (name[0] == '\0') {
        return ENOENT;
    }
    return stat(name, &info) == 0 ? 0 : errno;
}

// The text may lie in a buffer that the next strerror call overwrites, so use or copy it before
// asking for another.
const char* ErrorText(int error) {
    return strerror(error);
}

// EFBIG is left out although it shares CodeShortWrite: it reports a limit on the size of the file,
// which freeing room does not lift.
bool ErrorIsNoRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

bool FitsBeside(const char* name, int64_t length, int64_t& room) {
    room = 0;
    char folder[FileNameCapacity];
    const size_t size = strnlen(name, sizeof folder);
    // No end was found within the buffer, so the name is too long to examine; the answer is then
    // "fits", as wherever nothing certain is known.
    if (size == sizeof folder) {
        return true;
    }
    size_t end = size;
    // "out/a.img" stops at end = 4, leaving "out/". As size is below the buffer's size, the
    // closing zero has room too.
    while (end > 0 && name[end - 1] != '/') {
        --end;
    }
    // The folder part with its last slash: "/" stays the root, no slash at all is this folder.
    if (end == 0) {
        folder[0] = '.';
        end = 1;
    } else {
        memcpy(folder, name, end);
    }
    folder[end] = '\0';
    struct statvfs info;
    if (statvfs(folder, &info) != 0 || info.f_blocks == 0 || info.f_frsize == 0) {
        return true;
    }
    // The blocks kept back for root are root's to use.
    const uint64_t free = geteuid() == 0 ? info.f_bfree : info.f_bavail;
    const uint64_t block = info.f_frsize;
    // Rounded up to whole blocks: with blocks of 4096 bytes, 4096 bytes want 1 block and 4097 want
    // 2. A length of zero or less wants none and so fits; cast to unsigned, a negative one would
    // become huge.
    const uint64_t wanted = length > 0 ? (static_cast<uint64_t>(length) + block - 1) / block : 0;
    if (wanted <= free) {
        return true;
    }
    // Capping the block count before multiplying keeps the product within int64_t, however large
    // the file system claims to be.
    const uint64_t most = static_cast<uint64_t>(INT64_MAX) / block;
    room = static_cast<int64_t>((free < most ? free : most) * block);
    return false;
}
