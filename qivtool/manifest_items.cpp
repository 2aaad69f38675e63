// The files a manifest lists, and the images beside them it does not list.
#include "qivtool/manifest_items.h"

#include "convert/bag.h"
#include "platform/file_io.h"
#include "platform/folder_walk.h"
#include "qivtool/complain.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <set>

namespace {

// A manifest of every image of a large archive runs to megabytes; past this it is no manifest.
constexpr int64_t LargestManifest = int64_t{256} << 20;

bool ReadManifestText(const char* name, std::string& text) {
    FileHandle file;
    int64_t length = 0;
    uint16_t code = FileOpenForReading(file, name, false);
    if (code == 0 && FileIsCharacterDevice(file)) {
        FileClose(file);
        Complain(name, "neither a block device nor a regular file");
        return false;
    }
    if (code == 0) {
        code = FileLength(file, length);
    }
    if (code == 0 && length > LargestManifest) {
        FileClose(file);
        Complain(name, "holds %" PRId64 " bytes, more than any manifest of images (%" PRId64 ")",
                 length, LargestManifest);
        return false;
    }
    size_t got = 0;
    if (code == 0) {
        text.assign(static_cast<size_t>(length), '\0');
        code = FileReadAt(file, 0, reinterpret_cast<uint8_t*>(text.data()), text.size(), got);
        text.resize(got); // a manifest cut shorter since it was measured is read as it is now
        code = code == CodeShortRead ? 0 : code;
    }
    if (code != 0) {
        ComplainErrno(name, file.Error != 0 ? file.Error : EIO);
        FileClose(file);
        return false;
    }
    FileClose(file);
    return true;
}

// The path without empty and "." names ("data//./a.QIV" is "data/a.QIV"): the form the walk of the
// tree gives, so that the two can be held side by side. False for a path that leaves the folder:
// one that begins with '/' or has a ".." in it (BagIt allows neither).
bool NormalPath(const std::string& listed, std::string& path) {
    path.clear();
    if (listed.empty() || listed.front() == '/') {
        return false;
    }
    size_t from = 0;
    while (from <= listed.size()) {
        size_t end = listed.find('/', from);
        end = end == std::string::npos ? listed.size() : end;
        const std::string name = listed.substr(from, end - from);
        if (name == "..") {
            return false;
        }
        if (!name.empty() && name != ".") {
            path += path.empty() ? name : "/" + name;
        }
        from = end + 1;
    }
    return !path.empty();
}

// The manifest's folder as the user named it: "" for the current one, else up to its last '/'.
std::string FolderOf(const char* manifest) {
    const std::string name = manifest;
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

} // namespace

bool IsImageName(std::string_view path) {
    if (path.size() < 4) {
        return false;
    }
    const std::string_view end = path.substr(path.size() - 4);
    const auto is = [](char c, char upper) { return c == upper || c == upper - 'A' + 'a'; };
    return end[0] == '.' && is(end[1], 'Q') && is(end[2], 'I') && is(end[3], 'V');
}

bool ReadManifestItems(const char* name, std::vector<ManifestItem>& items, bool& treeUnread) {
    items.clear();
    treeUnread = false;
    std::string text;
    if (!ReadManifestText(name, text)) {
        return false;
    }
    ManifestReading reading;
    if (!ReadManifest(text, 64, reading)) {
        Complain(name, "line %zu is no entry of a SHA-256 manifest: %s", reading.BadLine,
                 reading.Problem.c_str());
        return false;
    }
    const std::string folder = FolderOf(name);
    std::set<std::string> listed;
    for (const ManifestEntry& entry : reading.Entries) {
        std::string path;
        if (!NormalPath(entry.Path, path)) {
            Complain(name, "lists %s, a path outside its folder", entry.Path.c_str());
            return false;
        }
        if (!listed.insert(path).second) {
            Complain(name, "lists %s twice", entry.Path.c_str());
            return false;
        }
        items.push_back({folder + path, entry.Path, entry.Digest, IsImageName(path)});
    }

    FolderWalk walk;
    WalkFolder(folder.c_str(), walk);
    if (walk.Error != 0) {
        const std::string unread = folder + walk.Unread;
        ComplainErrno(unread.empty() ? "." : unread.c_str(), walk.Error);
        treeUnread = true;
    }
    std::sort(walk.Names.begin(), walk.Names.end());
    for (const std::string& path : walk.Names) {
        if (IsImageName(path) && listed.count(path) == 0) {
            items.push_back({folder + path, std::string(), std::string(), true});
        }
    }
    return true;
}
