// Folders made and the dates of files and folders set (file_tree.h).
#include "platform/file_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both the access and the modification time; EINVAL when the local time zone has no such moment.
int ToTimespecs(const LocalFileTime& time, struct timespec (&times)[2]) {
    struct tm broken = {};
    // struct tm counts years from 1900 and months from 0, so March 1980 becomes 80 and 2. mktime
    // carries fields that are out of range over instead of refusing them: 31 February 1981 becomes
    // 3 March.
    broken.tm_year = time.Year - 1900;
    broken.tm_mon = time.Month - 1;
    broken.tm_mday = time.Day;
    broken.tm_hour = time.Hour;
    broken.tm_min = time.Minute;
    broken.tm_sec = time.Second;
    broken.tm_isdst = -1; // the zone's own rule for that date
    const time_t seconds = mktime(&broken);
    if (seconds == static_cast<time_t>(-1)) {
        return EINVAL;
    }
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return 0;
}

} // namespace

// Making the folder first and looking only on EEXIST leaves no gap between a check and the mkdir.
// Because stat follows links, a link to a folder is accepted. When mkdir succeeds `error` is left
// as it was, so go by the return value.
uint16_t TreeMakeFolder(const char* path, int& error) {
    if (mkdir(path, 0777) == 0) {
        return 0;
    }
    error = errno;
    struct stat info;
    if (error == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
        error = 0;
        return 0;
    }
    return FileFailureCode(error, path);
}

// Call this after the last write to the file, since a later write moves the modification time
// again.
uint16_t TreeSetFileTime(FileHandle& file, const LocalFileTime& time) {
    struct timespec times[2];
    file.Error = ToTimespecs(time, times);
    if (file.Error == 0 && futimens(file.Fd, times) != 0) {
        file.Error = errno;
    }
    return file.Error == 0 ? 0 : FileFailureCode(file.Error, nullptr);
}

uint16_t TreeSetPathTime(const char* path, const LocalFileTime& time, int& error) {
    struct timespec times[2];
    error = ToTimespecs(time, times);
    // Flag 0 follows a symbolic link, so the target gets the times, not the link.
    if (error == 0 && utimensat(AT_FDCWD, path, times, 0) != 0) {
        error = errno;
    }
    return error == 0 ? 0 : FileFailureCode(error, path);
}

uint16_t TreeOpenFolder(const char* path, FolderHandle& folder, int& error) {
    folder.Fd = -1;
    if (TreeMakeFolder(path, error) != 0) {
        return FileFailureCode(error, path);
    }
    folder.Fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.Fd < 0) {
        // The name may have been replaced since it was made or found; ENOTDIR is reported as
        // EEXIST to match what TreeMakeFolder says of a name held by something else.
        error = errno == ENOTDIR ? EEXIST : errno;
        return FileFailureCode(error, path);
    }
    error = 0;
    return 0;
}

uint16_t TreeOpenFolderIn(const FolderHandle& parent, const char* name, FolderHandle& folder,
                          int& error) {
    folder.Fd = -1;
    // EEXIST says only that the name is taken, not by what; the open below settles whether it is a
    // folder.
    if (mkdirat(parent.Fd, name, 0777) != 0 && errno != EEXIST) {
        error = errno;
        return FileFailureCode(error, nullptr);
    }
    folder.Fd = openat(parent.Fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder.Fd < 0) {
        error = errno;
        struct stat info;
        // With O_DIRECTORY and O_NOFOLLOW together a link may be reported as ENOTDIR, just like a
        // plain file, so the entry itself is looked at. A real folder keeps the errno of the
        // failed open, such as EACCES.
        if (fstatat(parent.Fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            error = S_ISLNK(info.st_mode) ? ELOOP : S_ISDIR(info.st_mode) ? error : EEXIST;
        }
        // No name is passed: it is relative to `parent`, and FileFailureCode would look it up from
        // the current directory.
        return FileFailureCode(error, nullptr);
    }
    error = 0;
    return 0;
}

void TreeCloseFolder(FolderHandle& folder) {
    if (folder.Fd >= 0) {
        close(folder.Fd);
    }
    // Resetting the descriptor makes a repeated call harmless; otherwise it could close an
    // unrelated one that had been given the same number.
    folder.Fd = -1;
}

// Making or removing entries changes a folder's modification time, so set it once the contents are
// complete.
uint16_t TreeSetFolderTime(FolderHandle& folder, const LocalFileTime& time, int& error) {
    struct timespec times[2];
    error = ToTimespecs(time, times);
    if (error == 0 && futimens(folder.Fd, times) != 0) {
        error = errno;
    }
    return error == 0 ? 0 : FileFailureCode(error, nullptr);
}

int ScratchFolderMake(char* path, size_t capacity) {
    const char* under = getenv("TMPDIR");
    if (under == nullptr || under[0] != '/') {
        under = "/tmp";
    }
    const int length = snprintf(path, capacity, "%s/qivtool.XXXXXX", under);
    // snprintf returns the length it needed, without the closing zero: "/tmp/qivtool.XXXXXX" is 19
    // characters and takes a capacity of 20.
    if (length <= 0 || static_cast<size_t>(length) >= capacity) {
        return ENAMETOOLONG;
    }
    // mkdtemp replaces the six X's in place, so `path` then holds the name to hand to
    // ScratchFolderRemove.
    return mkdtemp(path) != nullptr ? 0 : errno;
}

void ScratchFolderRemove(const char* path) {
    const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    // On success the stream owns the descriptor and closedir closes it, so only the failure branch
    // closes it directly. The unlinkat calls use it too and must come before closedir.
    DIR* entries = fdopendir(folder);
    if (entries == nullptr) {
        close(folder);
        return;
    }
    while (const struct dirent* entry = readdir(entries)) {
        // Only the folder's own files are removed; a subfolder makes unlinkat fail, and rmdir then
        // leaves the folder in place.
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
            (void)unlinkat(folder, entry->d_name, 0);
        }
    }
    closedir(entries);
    (void)rmdir(path);
}
