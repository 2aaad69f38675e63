// The files of a folder kept as a whole: moved, removed, held (folder_files.h).
#include "platform/folder_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder that holds `name`: "." for a bare name.
std::string FolderOf(const char* name) {
    const char* slash = strrchr(name, '/');
    if (slash == nullptr) {
        return ".";
    }
    // For "/image" the slash is at index 0, so the cut below would give an empty name, which open
    // refuses.
    if (slash == name) {
        return "/";
    }
    return std::string(name, static_cast<size_t>(slash - name));
}

int SyncFolderNamed(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // The errno is taken before close, which could overwrite it.
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

} // namespace

int MoveFileToNewName(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
        return errno;
    }
    // The rename has already happened here, so an error from either sync leaves the file under its
    // new name. Both folders are synced even when the first fails, and the error of `to` wins.
    const int error = SyncFolderNamed(FolderOf(to));
    const int before = SyncFolderNamed(FolderOf(from));
    return error != 0 ? error : before;
}

int RemoveFileName(const char* name) {
    if (unlink(name) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    return SyncFolderNamed(FolderOf(name));
}

int HoldFolder(const char* folder, int& fd) {
    fd = -1;
    std::string path;
    for (const char* at = folder; *at != '\0'; ++at) {
        path += *at;
        // A folder is made at the end of each name: "a/b" tries "a", then "a/b". EEXIST also
        // passes for a plain file, which O_DIRECTORY in the open below then refuses.
        if ((at[1] == '/' || at[1] == '\0') && path != "/" && mkdir(path.c_str(), 0777) != 0 &&
            errno != EEXIST) {
            return errno;
        }
    }
    fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // The lock belongs to this open descriptor, so `fd` must stay open for as long as the folder
    // is to be held.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        fd = -1;
        return error;
    }
    return 0;
}

// Closing gives up the lock; the -1 makes a second call do nothing.
void ReleaseFolder(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// An empty folder passes, as names in `allowed` need not be present; one that cannot be opened
// gives false.
bool FolderHoldsOnly(const char* folder, const std::vector<std::string>& allowed) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return false;
    }
    bool only = true;
    while (const struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool known = false;
        for (const std::string& each : allowed) {
            known = known || each == name;
        }
        struct stat node;
        // A symbolic link fails even under an allowed name, since the link itself is examined.
        if (!known || fstatat(dirfd(dir), entry->d_name, &node, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(node.st_mode)) {
            only = false;
            break;
        }
    }
    closedir(dir);
    return only;
}
