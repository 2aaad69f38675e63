#pragma once
// The files of a folder that a program keeps as a whole (a bag of images): a file moved from one
// of its folders into another in one step that never replaces anything, a file removed, a folder
// held by one run at a time. Each change is durable when it returns: the folders it touches are
// synced.
#include <string>
#include <vector>

// `from` to `to` (another name on the same file system), only where nothing is at `to` (EEXIST),
// then both folders synced. 0 or the errno.
int MoveFileToNewName(const char* from, const char* to);

// Removes the file, then syncs its folder. 0, also when there was none, or the errno.
int RemoveFileName(const char* name);

// The folder, made (with its parents) where it is not there yet, and locked for this run alone:
// another run that asks for it meanwhile gets EWOULDBLOCK. The lock goes with the process, however
// it ends. 0 with `fd` set, or the errno.
int HoldFolder(const char* folder, int& fd);
void ReleaseFolder(int& fd);

// True when the folder holds nothing but the names in `allowed` (and holds them as folders).
bool FolderHoldsOnly(const char* folder, const std::vector<std::string>& allowed);
