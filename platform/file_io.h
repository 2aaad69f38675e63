#pragma once
// Files as the program uses them: opened for reading or in place, every transfer at an explicit
// offset in as few system calls as the system allows (looping only over EINTR and short
// transfers), and every failure given as a failure code (0 = success) with the system's errno
// kept beside it for the words.
#include <climits>
#include <cstddef>
#include <cstdint>

// Room for any name the system can open, and for ".part" behind it.
constexpr size_t FileNameCapacity = PATH_MAX + 8;

// The failure codes that are no errno of the system's.
constexpr uint16_t CodeFileNotFound = 2;
constexpr uint16_t CodePathNotFound = 3;
constexpr uint16_t CodeAccessDenied = 5;
constexpr uint16_t CodeShortRead = 100;
constexpr uint16_t CodeShortWrite = 101;
constexpr uint16_t CodeNotOpen = 103;
// Another program writes the file now (its lock is held).
constexpr uint16_t CodeBeingWritten = 33;

struct FileHandle {
    int Fd = -1;         // -1 while not open
    int Error = 0;       // errno of the last failure the system named; 0 when it named none
    bool Device = false; // a block or character device, not a regular file
    bool Written = false;
};

// Contract: 0 when all `length` bytes were written at `offset`, else the failure code; `stored`
// tells how many reached the file. 101 when the system stored fewer without naming a reason.
uint16_t FileWriteAt(FileHandle& file, int64_t offset, const uint8_t* bytes, size_t length,
                     size_t& stored);
// Contract: 0 when all `length` bytes were read from `offset`, else the failure code; `got`
// tells how many arrived. 100 when the file ends before them all.
uint16_t FileReadAt(FileHandle& file, int64_t offset, uint8_t* bytes, size_t length, size_t& got);
// fsync (all = true) or fdatasync. A failed sync is final: the system reports a lost write once,
// so no caller retries it. A device that cannot be synced holds nothing a sync could save.
uint16_t FileSync(FileHandle& file, bool all = true);
// Closes; a file that was written is synced first, and a failed sync is a failed close.
uint16_t FileClose(FileHandle& file);
// The bytes the file holds: its length, or a block device's size.
uint16_t FileLength(FileHandle& file, int64_t& bytes);

// Opens an existing file for reading only; with `shared`, holds a shared lock on it, so that no
// program that writes it (they take the exclusive one) can begin while it is held. A FIFO, a
// socket or another special file that is no device is refused at once (access denied): no open
// ever waits. A folder is refused as such.
uint16_t FileOpenForReading(FileHandle& file, const char* name, bool shared);
// True when the open file is a character device (/dev/zero, /dev/urandom, a terminal): it has no
// length, and its reads may never end.
bool FileIsCharacterDevice(const FileHandle& file);

// The failure code for errno value `error` met by an operation on `name` (nullptr: no name).
uint16_t FileFailureCode(int error, const char* name);

// True when something of that name exists (a file, a device; following symbolic links).
bool FileNameExists(const char* name);
// True when the name is a folder (following symbolic links).
bool FileNameIsFolder(const char* name);
// True when the name is a FIFO or a socket (following symbolic links): no file to read or write.
bool FileNameIsPipeOrSocket(const char* name);
// The errno that looking `name` up meets (ENOENT, ENOTDIR, EACCES, ...), or 0 when it is there.
int FileNameError(const char* name);
// The system's words for errno value `error`.
const char* ErrorText(int error);
// True for the errno values that say the file system has no room left for this process (full, or
// its quota reached): freeing room is the way on, not another attempt.
bool ErrorIsNoRoom(int error);

// False only when a new file of `length` bytes surely does not fit on the file system that holds
// the folder of `name`, by its free blocks as this process may use them; `room` then holds their
// bytes. True where the system gives no count to go by (a file system that counts no blocks).
bool FitsBeside(const char* name, int64_t length, int64_t& room);
