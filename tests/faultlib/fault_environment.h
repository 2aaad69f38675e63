#pragma once
// The variables through which the tests arm libqivfault.so, and the form of its log. Shared by the
// preloaded library and its control, so the two cannot drift apart.

// The drive path whose transfers are faulted; compared by device and inode (by device number for
// a block device), so any name of the same file or device matches.
#define QIV_FAULT_PATH_VARIABLE "QIV_FAULT_PATH"
// Rules, separated by ',': OP:SECTOR:FAILURES[:MILLISECONDS[:PASSES]] with OP read, write, sync
// (sync ignores SECTOR) or garble (a read of the sector that goes through gives its bytes
// complemented; FAILURES counts such reads, MILLISECONDS is ignored), FAILURES the attempts that
// fail before one succeeds, -1 for every attempt, MILLISECONDS the time a failing attempt takes
// before its EIO, as a drive that turns the disk before it gives up (0 when not given), and PASSES
// the attempts that succeed before the failures begin, as a marginal sector that reads once and
// then no more (0 when not given).
#define QIV_FAULT_RULES_VARIABLE "QIV_FAULT_RULES"
// The log: one line "OP SECTOR fail" or "OP SECTOR pass" for every attempt on a faulted sector,
// written as the attempt begins, before the wait of a slow drive. An attempt is a transfer of that
// one sector: a request of several sectors fails whole with EIO when one of its sectors would fail
// now, which is no attempt of any and is not logged, and otherwise goes through as one passing
// attempt of each faulted sector in it.
#define QIV_FAULT_LOG_VARIABLE "QIV_FAULT_LOG"
// Microseconds that every transfer on the drive path waits before it is made, as on a slow drive:
// a copy then lasts long enough for a test to act in the middle of it in any build.
#define QIV_FAULT_DELAY_VARIABLE "QIV_FAULT_DELAY_US"

// An output whose syncs fail with EIO: fsync and fdatasync of a descriptor of the file that is at
// this path when the call is made (a NAME.part being written, say), compared by device and inode.
// It needs no drive path.
#define QIV_FAULT_SYNC_FILE_VARIABLE "QIV_FAULT_SYNC_FILE"
// With it, a file moved onto that path when the sync fails, as another program would swap one in
// at the name while the output is written.
#define QIV_FAULT_SWAP_IN_VARIABLE "QIV_FAULT_SWAP_IN"

// libqivplant.so: the first time the program opens the path QIV_PLANT_AT for writing, something
// is put at that path just before the open reaches the system, as another program that won the
// race between the program's check of the name and its open would: a symbolic link to
// QIV_PLANT_LINK_TO, or, without it, a regular file holding QIV_PLANT_BYTES.
#define QIV_PLANT_AT_VARIABLE "QIV_PLANT_AT"
#define QIV_PLANT_LINK_VARIABLE "QIV_PLANT_LINK_TO"
#define QIV_PLANT_BYTES_VARIABLE "QIV_PLANT_BYTES"

// libqivtrace.so: the file it writes its lines to, and the drive path whose requests it writes
// down ("read FIRST COUNT", "write FIRST COUNT", in sectors). Syncs ("fsync PATH", "fdatasync
// PATH") and renames ("rename FROM TO") are written down for every file.
#define QIV_TRACE_LOG_VARIABLE "QIV_TRACE_LOG"
#define QIV_TRACE_DRIVE_VARIABLE "QIV_TRACE_DRIVE"
// A folder whose files' writes are written down too, bytes and all: "filewrite PATH OFFSET LENGTH
// AT", the bytes written being at AT in the log's name with QIV_TRACE_DATA_SUFFIX behind it.
#define QIV_TRACE_FOLDER_VARIABLE "QIV_TRACE_FOLDER"
#define QIV_TRACE_DATA_SUFFIX ".data"

// libqivswap.so: the path whose first open for writing finds another file in its place, the file
// (or symbolic link) put there for that open, and the name the path's own file waits under
// meanwhile; both are back where they were when the open returns.
#define QIV_SWAP_PATH_VARIABLE "QIV_SWAP_PATH"
#define QIV_SWAP_FILE_VARIABLE "QIV_SWAP_FILE"
#define QIV_SWAP_ASIDE_VARIABLE "QIV_SWAP_ASIDE"
// And the file it writes "planted" into once it has done so.
#define QIV_SWAP_LOG_VARIABLE "QIV_SWAP_LOG"
