// libqivtrace.so: preloaded into a program, it writes down what reaches the system of the things
// a data-safety rule rests on: every request on one drive path (its direction, first sector and
// sector count), every fsync and fdatasync (with the path of the file synced), every rename (with
// the paths of names inside an open folder), and the writes into the files of one folder with
// their bytes, from which a test can rebuild what a power cut at any moment would leave. It
// changes nothing. No allocation, no C++ runtime: it runs inside the program, under any sanitizer.
#include "fault_environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using SyncFn = int (*)(int);
using RenameFn = int (*)(const char*, const char*);
using RenameatFn = int (*)(int, const char*, int, const char*, unsigned);

bool Initialised = false;
char LogPath[4096] = {};
char DataPath[4096] = {};
char FolderPath[4096] = {}; // with "/" behind it; empty: no file's writes are written down
bool HasDrive = false;
bool DriveIsBlock = false;
dev_t DriveDevice = 0;
ino_t DriveInode = 0;

// RTLD_NEXT searches the libraries after this one; a plain lookup could find the wrapper itself
// and recurse without end.
template <typename Fn> Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void Initialise() {
    if (Initialised) {
        return;
    }
    Initialised = true;
    const char* log = getenv(QIV_TRACE_LOG_VARIABLE);
    if (log == nullptr || strlen(log) >= sizeof LogPath) {
        return;
    }
    strcpy(LogPath, log);
    const char* folder = getenv(QIV_TRACE_FOLDER_VARIABLE);
    if (folder != nullptr && strlen(log) + sizeof QIV_TRACE_DATA_SUFFIX < sizeof DataPath &&
        strlen(folder) + 2 < sizeof FolderPath) {
        strcpy(DataPath, log);
        strcat(DataPath, QIV_TRACE_DATA_SUFFIX);
        strcpy(FolderPath, folder);
        strcat(FolderPath, "/");
    }
    const char* drive = getenv(QIV_TRACE_DRIVE_VARIABLE);
    struct stat info;
    if (drive != nullptr && stat(drive, &info) == 0) {
        HasDrive = true;
        DriveIsBlock = S_ISBLK(info.st_mode);
        DriveDevice = DriveIsBlock ? info.st_rdev : info.st_dev;
        DriveInode = info.st_ino;
    }
}

// One line a call, appended with one write, so that the lines of every process stay whole.
void Append(const char* line, size_t length) {
    // None of open, write and close is replaced by this library, so logging does not log itself.
    const int fd = open(LogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, length) < 0) {
            // Nothing to do: a lost line shows as a missing call in the test.
        }
        close(fd);
    }
}

// Compares what the descriptor refers to and not a name, so a duplicate or a file opened through
// another path is recognised.
bool IsDrive(int fd) {
    struct stat info;
    if (!HasDrive || fstat(fd, &info) != 0) {
        return false;
    }
    if (DriveIsBlock) {
        return S_ISBLK(info.st_mode) && info.st_rdev == DriveDevice;
    }
    return info.st_dev == DriveDevice && info.st_ino == DriveInode;
}

// Runs before the real call, so the line records what was asked for, even if the transfer fails or
// falls short. A read of 4096 bytes at offset 1048576 gives "read 2048 8"; remainders below 512
// are dropped.
void Request(const char* what, int fd, size_t count, off_t offset) {
    if (LogPath[0] == '\0' || !IsDrive(fd)) {
        return;
    }
    const int saved = errno;
    char line[96];
    const int length =
        snprintf(line, sizeof line, "%s %lld %lld\n", what, static_cast<long long>(offset / 512),
                 static_cast<long long>(count / 512));
    if (length > 0) {
        Append(line, static_cast<size_t>(length));
    }
    errno = saved;
}

// The path of what `fd` has open, as the system names it now.
void PathOf(int fd, char (&path)[4096]) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t got = readlink(link, path, sizeof path - 1);
    path[got > 0 ? got : 0] = '\0';
}

// A write into a file of the folder, as much of it as the system took: its line, and its bytes
// behind those of the writes before.
void FileWrite(int fd, const void* bytes, size_t count, off_t offset) {
    if (LogPath[0] == '\0' || FolderPath[0] == '\0') {
        return;
    }
    const int saved = errno;
    char path[4096];
    PathOf(fd, path);
    if (strncmp(path, FolderPath, strlen(FolderPath)) == 0) {
        const int data = open(DataPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (data >= 0) {
            const off_t at = lseek(data, 0, SEEK_END);
            const bool whole = write(data, bytes, count) == static_cast<ssize_t>(count);
            close(data);
            char line[4200];
            const int length = snprintf(line, sizeof line, "filewrite %s %lld %zu %lld\n", path,
                                        static_cast<long long>(offset), whole ? count : 0,
                                        static_cast<long long>(at));
            if (length > 0 && static_cast<size_t>(length) < sizeof line) {
                Append(line, static_cast<size_t>(length));
            }
        }
    }
    errno = saved;
}

void Sync(const char* what, int fd) {
    if (LogPath[0] == '\0') {
        return;
    }
    const int saved = errno;
    char path[4096];
    PathOf(fd, path);
    char line[4200];
    const int length = snprintf(line, sizeof line, "%s %s\n", what, path);
    if (length > 0) {
        Append(line, static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length)
                                                               : sizeof line - 1);
    }
    errno = saved;
}

// A name relative to an open folder, as the path that folder has (the name alone for the current
// folder, as it was given).
void PathIn(int folder, const char* name, char (&path)[4200]) {
    path[0] = '\0';
    if (folder != AT_FDCWD && name[0] != '/') {
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
        const ssize_t got = readlink(link, path, sizeof path - 2);
        path[got > 0 ? got : 0] = '\0';
        if (got > 0) {
            strcat(path, "/");
        }
    }
    strncat(path, name, sizeof path - strlen(path) - 1);
}

void Renamed(int fromFolder, const char* from, int toFolder, const char* to) {
    if (LogPath[0] == '\0') {
        return;
    }
    const int saved = errno;
    char fromPath[4200];
    char toPath[4200];
    PathIn(fromFolder, from, fromPath);
    PathIn(toFolder, to, toPath);
    char line[8500];
    const int length = snprintf(line, sizeof line, "rename %s %s\n", fromPath, toPath);
    if (length > 0) {
        Append(line, static_cast<size_t>(length) < sizeof line ? static_cast<size_t>(length)
                                                               : sizeof line - 1);
    }
    errno = saved;
}

} // namespace

extern "C" {

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    Initialise();
    static const PreadFn real = Next<PreadFn>("pread");
    Request("read", fd, count, offset);
    return real(fd, buf, count, offset);
}

// Programs built for 64-bit file offsets may bind to this name instead of pread, so both are
// replaced, each forwarding to its own namesake.
ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    Initialise();
    static const PreadFn real = Next<PreadFn>("pread64");
    Request("read", fd, count, offset);
    return real(fd, buf, count, offset);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    Initialise();
    static const PwriteFn real = Next<PwriteFn>("pwrite");
    Request("write", fd, count, offset);
    const ssize_t written = real(fd, buf, count, offset);
    if (written > 0) {
        FileWrite(fd, buf, static_cast<size_t>(written), offset);
    }
    return written;
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    Initialise();
    static const PwriteFn real = Next<PwriteFn>("pwrite64");
    Request("write", fd, count, offset);
    const ssize_t written = real(fd, buf, count, offset);
    if (written > 0) {
        FileWrite(fd, buf, static_cast<size_t>(written), offset);
    }
    return written;
}

int fsync(int fd) {
    Initialise();
    static const SyncFn real = Next<SyncFn>("fsync");
    // The real call comes first, so a sync line stands in the log only once the sync has returned.
    const int result = real(fd);
    Sync("fsync", fd);
    return result;
}

int fdatasync(int fd) {
    Initialise();
    static const SyncFn real = Next<SyncFn>("fdatasync");
    const int result = real(fd);
    Sync("fdatasync", fd);
    return result;
}

int rename(const char* from, const char* to) {
    Initialise();
    static const RenameFn real = Next<RenameFn>("rename");
    const int result = real(from, to);
    if (result == 0) {
        Renamed(AT_FDCWD, from, AT_FDCWD, to);
    }
    return result;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    Initialise();
    static const RenameatFn real = Next<RenameatFn>("renameat2");
    const int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0) {
        Renamed(fromFolder, from, toFolder, to);
    }
    return result;
}

} // extern "C"
