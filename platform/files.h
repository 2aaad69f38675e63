#pragma once
// File services for the image file: few system calls, each at an explicit offset (looping only
// over EINTR and short transfers), and every failure given as a failure code (0 = success).
#include <climits>
#include <cstddef>
#include <cstdint>

constexpr size_t FileNameCapacity = PATH_MAX + 8;

struct FileHandle {
    int Fd = -1;            // -1 while the file is not open
    bool Written = false;   // written since it was opened: synced when closed
    int64_t Position = 0;   // where FileRead and FileWrite go next
    bool Replacing = false; // written under WorkName until FileClose puts it in place
    char FinalName[FileNameCapacity] = {}; // the name the image ends under
    char WorkName[FileNameCapacity] = {};  // FinalName with ".part": the image until it is whole
};

// The failure code of a create that found another program writing the same image.
constexpr uint16_t CodeBeingWritten = 33;

// Creates a new image. Where `name` is a regular file, or nothing yet, the new file is written
// beside it as NAME.part (NAME being where a symbolic link leads), locked against a second writer,
// with the permission bits of the file it is to replace (0666 less the umask for a new one); only
// FileClose puts it in place, so a failure or an interrupt leaves the old file as it was. A file
// nobody may write stays protected: the create fails as it would have. Any other existing file (a
// device, say) is written directly, cut to length 0.
uint16_t FileCreate(FileHandle& file, const char* name);
// Opens an existing file for reading only.
uint16_t FileOpen(FileHandle& file, const char* name);
// Position at `offset` bytes from the start; positions at or past the end are allowed.
uint16_t FileSeek(FileHandle& file, int64_t offset);
// Read exactly `length` bytes: 100 when the file delivers fewer.
uint16_t FileRead(FileHandle& file, uint8_t* bytes, size_t length);
// Write exactly `length` bytes: 101 when the file stores fewer (full disk, size limit).
uint16_t FileWrite(FileHandle& file, const uint8_t* bytes, size_t length);
// Write `length` bytes at byte `offset` in as few calls as the system allows; `stored` tells how
// many reached the file. 101 when fewer than all were stored.
uint16_t FileWriteAt(FileHandle& file, int64_t offset, const uint8_t* bytes, size_t length,
                     size_t& stored);
// Read `length` bytes at byte `offset`; `got` tells how many arrived. 100 when the file ends
// before them all.
uint16_t FileReadAt(FileHandle& file, int64_t offset, uint8_t* bytes, size_t length, size_t& got);
// Makes what was written durable; a failed sync is final.
uint16_t FileSync(FileHandle& file);
// Closes. A file that was written is synced first, and a failed sync is a failed close; a new
// image is then renamed onto its name and the folder synced.
uint16_t FileClose(FileHandle& file);

// Where a new image for `name` is written until it is whole (see FileCreate); false when the name
// is too long for that.
bool FileWorkName(const char* name, char* work, size_t capacity);
// True when another program is writing a new image for `name` now, or filling `name` in place.
bool FileBeingWritten(const char* name);

// True when something of that name exists (a file, a device; following symbolic links).
bool FileNameExists(const char* name);
// True when the name is a folder (following symbolic links).
bool FileNameIsFolder(const char* name);

// The failure code for errno value `error` met by an operation on `name` (nullptr: no name).
uint16_t FileFailureCode(int error, const char* name);
