#pragma once
// A floppy drive as a Linux path: a block device (the PC floppy driver, a USB floppy, a loop
// device) or a regular file holding a raw disk image, logical sector k at byte k * 512. The one
// implementation of drive access, for every copy of qiv and every qivtool command.
#include "platform/medium.h"

#include <cstdint>

constexpr uint16_t DriveSectorBytes = 512;
// The block major number of the PC floppy driver's devices (/dev/fdN).
constexpr unsigned FloppyDriverMajor = 2;
// The most sectors one request moves: a track of any floppy format, and then some.
constexpr uint32_t DriveRunSectors = 64;

// Status words in the style of the DOS absolute disk services; never 0 on failure.
constexpr uint16_t StatusUnknownUnit = 0x0001;
constexpr uint16_t StatusNotReady = 0x8002;
constexpr uint16_t StatusWriteProtected = 0x0300;
constexpr uint16_t StatusSectorNotFound = 0x0408;
constexpr uint16_t StatusDataError = 0x1004;
constexpr uint16_t StatusGeneralFailure = 0x200C;

// The sectors of one drive request. A read past the page cache needs a buffer aligned to the
// device's blocks; every sector of a run is.
struct alignas(4096) SectorRun {
    uint8_t Sectors[DriveRunSectors][DriveSectorBytes];
};

struct Drive {
    const char* Path = nullptr; // kept while closed, for the next open
    bool Write = false;         // opened for writing (and, for a regular file, locked)
    int Fd = -1;                // -1 while closed
    bool Regular = false;       // a regular file: range-checked against Size, synced by DriveSync
    bool Direct = false;        // opened with O_DIRECT
    bool Floppy = false;        // the PC floppy driver's device (/dev/fdN)
    int64_t Size = 0;           // bytes of the medium; a regular file's never changes
    int Error = 0;              // errno of the last failure the system named, 0 when it named none
    bool DirectRefused = false; // the device refused O_DIRECT: used with synchronous buffered I/O
    bool NoFormatFound = false; // the floppy driver refused the open, a disk in the drive: it could
                                // read the disk's first sector in no format it knows
    MediumClaim Claim;          // this run's claim on the medium, kept while closed
    MediumHolder HeldBy = MediumHolder::None; // who holds the claim DriveClaim was refused
    OtherLoopDevices Others; // a loop device written: the others over its file, held
};

// Names the drive without opening it: the first transfer opens it. A drive attached before is
// detached first.
void DriveAttach(Drive& drive, const char* path, bool write);
// Claims the medium behind the drive's path for this run (ClaimMedium): shared for a drive that is
// read, exclusive for one that is written, through every path to the medium. A copy from a drive
// claims it before its first read, a copy onto one before it reads anything of it: the claim of
// the drive it writes covers its reads too. False, with HeldBy and Error EBUSY, while another
// program holds a claim this one must not share. Kept until DriveDetach.
bool DriveClaim(Drive& drive);
// Contract: 0 with the attached drive open, or the status of the failed open, the reason in
// Error. A block device is read and written past the page cache and opened exclusively for
// writing, a loop device with the other loop devices over its file; a regular file opened for
// writing takes a record lock, and is refused when another program holds one on it or it backs a
// loop device (whole-file locks meet the claim, DriveClaim). The floppy driver refuses an
// unformatted disk as it refuses an empty drive (ENXIO): NoFormatFound tells the two apart, by the
// drive's disk-change line.
uint16_t DriveOpen(Drive& drive);

// Contract: 0 only when all `count` sectors from `first` were moved whole between the drive and
// run.Sectors[at ..], and a write is on the medium (a block device is written synchronously). A
// sector at or past the end, or partly inside it, fails the request: StatusSectorNotFound with
// Error 0. A closed drive is opened first; after a failure that says the medium may have gone
// (anything but a data error), it is closed, so that the next request opens it anew.
uint16_t ReadSectors(Drive& drive, uint32_t first, uint32_t count, SectorRun& run, uint32_t at = 0);
uint16_t WriteSectors(Drive& drive, uint32_t first, uint32_t count, const SectorRun& run,
                      uint32_t at = 0);

// Makes the writes to a regular file durable; 0 on success. Never retried by its callers: a
// failed sync is final (the system reports a write-back error once).
uint16_t DriveSync(Drive& drive);
// Closes; Path, Write, Error, DirectRefused and the claim stay for the next open.
void DriveClose(Drive& drive);
// Closes and gives up the claim: the end of a copy. Size stays, for what the copy says of it.
void DriveDetach(Drive& drive);

// Makes the next read come from the medium: the floppy driver keeps the last track it read in a
// buffer of its own, below O_DIRECT, which this drops (FDFLUSH); the drive is then opened anew.
// 0 at once for any other drive.
uint16_t DriveFlushBuffer(Drive& drive);
// Resets the floppy controller (FDRESET), so that the driver recalibrates the head at its next
// request, then drops the track buffer as DriveFlushBuffer does. 0 at once for any other drive.
uint16_t DriveReset(Drive& drive);

// A descriptor for the floppy driver's commands (its buffer, its controller, its settings), or -1
// with errno: the driver takes them only from a descriptor that may write, which this gives
// without read or write access to the disk.
int FloppyControlDescriptor(const char* path);
