#pragma once
// The names a folder's tree holds, walked as it stands: into every folder below it, never through
// a symbolic link.
#include <string>
#include <vector>

struct FolderWalk {
    // Every entry of the tree that is no folder (symbolic links as themselves, not followed), as a
    // path relative to the folder walked with '/' between the names, in no particular order.
    std::vector<std::string> Names;
    // The first folder of the tree that could not be read, relative as above ("" for the folder
    // walked itself), and the errno; the walk goes on past it. Error 0 when every folder was read.
    std::string Unread;
    int Error = 0;
};

// Walks the tree of the folder at `path` into `walk`.
void WalkFolder(const char* path, FolderWalk& walk);
