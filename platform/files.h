#pragma once
// File services for the image file: one system call per record (looping only over EINTR and short
// transfers), and every failure given as a failure code (0 = success).
#include <cstddef>
#include <cstdint>

struct FileHandle {
    int Fd = -1;          // -1 while the file is not open
    bool Written = false; // written since it was opened: synced when closed
};

// Create (or cut to length 0) with read and write access, mode 0666 less the umask.
uint16_t FileCreate(FileHandle& file, const char* name);
// Open an existing file, always with read and write access.
uint16_t FileOpen(FileHandle& file, const char* name);
// Position at `offset` bytes from the start; positions at or past the end are allowed.
uint16_t FileSeek(FileHandle& file, int64_t offset);
// Read exactly `length` bytes: 100 when the file delivers fewer.
uint16_t FileRead(FileHandle& file, uint8_t* bytes, size_t length);
// Write exactly `length` bytes: 101 when the file stores fewer (full disk, size limit).
uint16_t FileWrite(FileHandle& file, const uint8_t* bytes, size_t length);
// Close; a file that was written is synced first, and a failed sync is a failed close.
uint16_t FileClose(FileHandle& file);

// True when `name` can be opened for reading and writing; consumes every error.
bool FileOpensForUpdate(const char* name);

// The failure code for errno value `error` met by an operation on `name` (nullptr: no name).
uint16_t FileFailureCode(int error, const char* name);
