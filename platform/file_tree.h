#pragma once
// A tree of files written out: folders made, and the times of files and folders set to those a
// disk gives them. Failure codes and errno as in file_io.h.
#include "platform/file_io.h"

#include <cstddef>
#include <cstdint>

// A time of day on a date, in the local time zone (as FAT disks keep them).
struct LocalFileTime {
    int Year = 1980;
    int Month = 1; // 1 to 12
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};

// A folder held open: what is made in it stays in it, wherever its path leads meanwhile.
struct FolderHandle {
    int Fd = -1;
};

// Contract: 0 when a folder is at `path`, made now (mode 0777 less the umask) or there already;
// else the failure code with `error` set (EEXIST: something other than a folder holds the name).
uint16_t TreeMakeFolder(const char* path, int& error);

// Sets the modification and access times of the open file, the errno in file.Error; or of the
// file or folder at `path`, the errno in `error`. 0 on success.
uint16_t TreeSetFileTime(FileHandle& file, const LocalFileTime& time);
uint16_t TreeSetPathTime(const char* path, const LocalFileTime& time, int& error);

// Contract: 0 when the folder at `path` (made first, as TreeMakeFolder makes it, when it is not
// there) is open in `folder`: the path is followed as the system follows it for any program.
// Else the failure code with `error` set as TreeMakeFolder sets it.
uint16_t TreeOpenFolder(const char* path, FolderHandle& folder, int& error);
// Contract: 0 when the folder `name` inside `parent` (one name, no slash) is open in `folder`,
// made now or there already. Nothing is followed: a symbolic link there gives ELOOP, anything else
// that is no folder EEXIST.
uint16_t TreeOpenFolderIn(const FolderHandle& parent, const char* name, FolderHandle& folder,
                          int& error);
void TreeCloseFolder(FolderHandle& folder);
// Sets the modification and access times of the open folder; 0 on success, else `error` is set.
uint16_t TreeSetFolderTime(FolderHandle& folder, const LocalFileTime& time, int& error);

// A new folder of this process's own (mode 0700) under $TMPDIR, else /tmp, for a file that is made
// whole there before it goes out on a stream; its name into `path` (`capacity` bytes). 0 or the
// errno.
int ScratchFolderMake(char* path, size_t capacity);
// A folder ScratchFolderMake made, removed with the files in it.
void ScratchFolderRemove(const char* path);
