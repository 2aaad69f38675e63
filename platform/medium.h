#pragma once
// Whether two names reach one medium, so that no output of a run is ever its drive or one of its
// inputs: the same file through any link, the same block device, or a loop device and the file
// behind it.

// True when `a` and `b` reach one medium. A name that does not exist yet is the same as another
// only when both name the same entry of the same folder.
bool SameMedium(const char* a, const char* b);
// The same for `name` inside the open folder `folderFd`, never through a link there: an entry of
// a folder that is not there yet is no medium.
bool SameMediumIn(int folderFd, const char* name, const char* other);

// True when the folder that holds (or would hold) `name` is on a file system of the block device
// `drivePath`: an image written there lands on the disk being copied.
bool OnFileSystemOf(const char* name, const char* drivePath);

// True when some loop device reads and writes the file at `path`: writing it then would change a
// disk that someone may have mounted.
bool BacksALoopDevice(const char* path);
