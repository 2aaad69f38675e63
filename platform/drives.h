#pragma once
// Floppy drives as Linux paths: a block device (floppy, USB floppy, loop device) or a regular file
// holding a raw disk image, logical sector k at byte k * 512. The one implementation of drive
// access: qiv reaches drives A: and B: by number, qivtool opens any path as a channel.
#include <cstdint>

constexpr uint16_t DriveSectorBytes = 512;
// The most sectors one request moves: a track of any floppy format, and then some.
constexpr uint32_t DriveRequestSectors = 64;

// Status words in the style of the DOS absolute disk services; never 0 on failure.
constexpr uint16_t StatusUnknownUnit = 0x0001;
constexpr uint16_t StatusNotReady = 0x8002;
constexpr uint16_t StatusWriteProtected = 0x0300;
constexpr uint16_t StatusSectorNotFound = 0x0408;
constexpr uint16_t StatusDataError = 0x1004;
constexpr uint16_t StatusGeneralFailure = 0x200C;

struct DriveChannel {
    const char* Path = nullptr; // as opened; kept while closed, for the next open
    int Fd = -1;                // -1 while closed
    bool Regular = false;       // a regular file: range-checked against Size, synced by DriveSync
    bool Direct = false;        // opened with O_DIRECT
    bool Write = false;         // opened for writing (and, for a regular file, locked)
    int64_t Size = 0;           // bytes of the medium; a regular file's never changes
    int Error = 0;              // errno of the last failure the system named, 0 when it named none
    bool DirectRefused = false; // the device refused O_DIRECT: used with synchronous buffered I/O
};

// Contract: 0 with the channel open, or the status of the failed open, the reason in Error. A
// block device is read and written past the page cache and opened exclusively for writing; a
// regular file opened for writing is locked, and refused when another program holds a lock on it
// or it backs a loop device.
uint16_t DriveOpen(DriveChannel& channel, const char* path, bool write);
// Contract: 0 only when all `count` sectors from `first` were read whole into `bytes`
// (count * 512 bytes), or written and, on a block device, on the medium. A sector at or past the
// end, or partly inside it, fails the request. The channel stays open unless the medium may
// have gone.
uint16_t DriveMove(DriveChannel& channel, uint32_t first, uint32_t count, uint8_t* bytes,
                   bool write);
// Makes the writes to a regular file durable; 0 on success. Never retried by its callers: a
// failed sync is final (the system reports a write-back error once).
uint16_t DriveSync(DriveChannel& channel);
// Closes; Path, Error and DirectRefused stay for the next open.
void DriveClose(DriveChannel& channel);
// The system's text for Error, or nullptr when it named no reason.
const char* DriveErrorText(const DriveChannel& channel);

// True when the channel is open on the PC floppy driver's device (/dev/fdN, block major 2).
bool DriveIsFloppy(const DriveChannel& channel);
// Makes the next read come from the medium: the floppy driver keeps the last track it read in a
// buffer of its own, below O_DIRECT, which this drops (FDFLUSH); the channel is then opened
// anew. 0 at once for any other drive.
uint16_t DriveFlushBuffer(DriveChannel& channel);
// Resets the floppy controller (FDRESET), so that the driver recalibrates the head at its next
// request, then drops the track buffer as DriveFlushBuffer does. 0 at once for any other drive.
uint16_t DriveReset(DriveChannel& channel);

// The floppy driver's error policy for one drive (struct floppy_max_errors): a request fails once
// more than Abort controller attempts have failed; after more than Recal failures the driver
// recalibrates the head before the next attempt, after more than Reset it resets the controller;
// Reporting is the failures from which it logs them, ReadTrack those up to which it reads whole
// tracks. The kernel's default, 3 1 2 0 2, makes each failed request 4 attempts with the head
// taken to cylinder 0 and back after every one.
struct DriveErrorPolicy {
    unsigned Abort = 0;
    unsigned ReadTrack = 0;
    unsigned Reset = 0;
    unsigned Recal = 0;
    unsigned Reporting = 0;
    bool operator==(const DriveErrorPolicy&) const = default;
};
// The policy the driver gives every drive type when it is loaded.
constexpr DriveErrorPolicy DriverDefaultPolicy = {3, 1, 2, 0, 2};

// The error policy of the floppy drive the channel is open on: 0, or the status with the reason in
// Error (StatusUnknownUnit for a drive that is not the floppy driver's).
uint16_t DriveReadErrorPolicy(DriveChannel& channel, DriveErrorPolicy& policy);
// `current` changed so that a failed request fails after its first controller attempt, with no
// recalibration and no controller reset in between: the retries are left to the caller.
DriveErrorPolicy SingleAttemptPolicy(const DriveErrorPolicy& current);

// Sets `policy` on the floppy drive the channel is open on, until DriveRestoreErrorPolicy puts
// `restore` in its place, which every way out of the program must reach: the driver keeps a
// policy until it is unloaded. The driver takes it only from a descriptor that may write, which
// the ioctl-only mode gives without write access and on a write-protected disk; the descriptor
// stays open for the restore. 0, or the status with the reason in Error (StatusUnknownUnit for a
// drive that is not the floppy driver's, or while another policy is held).
uint16_t DriveReplaceErrorPolicy(DriveChannel& channel, const DriveErrorPolicy& policy,
                                 const DriveErrorPolicy& restore);
// Puts back the policy DriveReplaceErrorPolicy was given to restore and closes its descriptor;
// nothing when none is replaced, so every way out may call it. Safe in a signal handler (an ioctl
// and a close), so that a signal's way out restores the policy before anything else can go wrong.
void DriveRestoreErrorPolicy();

// Drives A: (0) and B: (1). Reads and writes have channels of their own, so that a read-only
// medium still reads; each is opened at its first transfer and kept open to the end.
const char* DrivePath(uint8_t drive); // $QIV_DRIVE_A / $QIV_DRIVE_B, default /dev/fd0 / /dev/fd1
uint16_t DriveTransfer(uint8_t drive, uint32_t first, uint32_t count, uint8_t* bytes, bool write);
uint16_t DriveCommit(uint8_t drive);
// Why the last read of `drive` failed, in the system's words, or nullptr when it named no reason.
const char* DriveFailureText(uint8_t drive);
// The bytes of the medium in `drive`, once it has been read; false when that is not known.
bool DriveSizeKnown(uint8_t drive, int64_t& bytes);

// True when `name` and `path` reach one medium: the same file through any link, the same block
// device, or a loop device and the file behind it.
bool SameMedium(const char* name, const char* path);
