// A folder's tree walked a folder at a time, each opened below the walked folder and never through
// a symbolic link, so that a link can neither lead the walk out of the tree nor round in a circle.
#include "platform/folder_walk.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void NoteUnread(FolderWalk& walk, const std::string& folder, int error) {
    if (walk.Error == 0) {
        walk.Unread = folder;
        walk.Error = error;
    }
}

// The folder `folder` (relative to `root`) opened one name at a time, none followed if it is a link
// by now: a folder swapped for a link after it was listed is refused rather than followed. -1 and
// errno on failure.
int OpenBelow(int root, const std::string& folder) {
    int at = dup(root);
    size_t from = 0;
    while (at >= 0 && from < folder.size()) {
        size_t end = folder.find('/', from);
        end = end == std::string::npos ? folder.size() : end;
        const std::string name = folder.substr(from, end - from);
        const int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close(at);
        errno = error;
        at = next;
        from = end + 1;
    }
    return at;
}

// The folders found go on `toRead`, relative to `root`.
void ReadFolder(int root, const std::string& folder, FolderWalk& walk,
                std::vector<std::string>& toRead) {
    const int fd = OpenBelow(root, folder);
    if (fd < 0) {
        NoteUnread(walk, folder, errno);
        return;
    }
    DIR* entries = fdopendir(fd);
    if (entries == nullptr) {
        NoteUnread(walk, folder, errno);
        close(fd);
        return;
    }
    errno = 0;
    while (const struct dirent* entry = readdir(entries)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        const std::string path = folder.empty() ? entry->d_name : folder + "/" + entry->d_name;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isFolder = fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(info.st_mode);
        }
        if (isFolder) {
            toRead.push_back(path);
        } else {
            walk.Names.push_back(path);
        }
        errno = 0;
    }
    if (errno != 0) {
        NoteUnread(walk, folder, errno);
    }
    closedir(entries);
}

} // namespace

void WalkFolder(const char* path, FolderWalk& walk) {
    walk = FolderWalk{};
    const int root = open(path[0] != '\0' ? path : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        NoteUnread(walk, std::string(), errno);
        return;
    }
    std::vector<std::string> toRead = {std::string()};
    while (!toRead.empty()) {
        const std::string folder = toRead.back();
        toRead.pop_back();
        ReadFolder(root, folder, walk, toRead);
    }
    close(root);
}
