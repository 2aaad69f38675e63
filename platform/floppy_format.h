#pragma once
// The low-level format of a floppy in the PC floppy driver, a track at a time, in the format the
// driver is set to for the drive. The driver formats a track only when the drive is open once in
// the whole system: it goes through the descriptor that holds the writer's claim (DriveClaim),
// with the drive's own reading and writing descriptors closed.
#include "platform/drive.h"

// True when `path` is a device of the PC floppy driver, the one kind of drive that formats.
bool DriveIsFloppyDriver(const char* path);

// Begins a format (FDFMTBEG) of the drive, claimed for writing and closed: 0, or the status with
// the reason in Error (StatusUnknownUnit for a drive that is not the floppy driver's or holds no
// claim; EROFS for a write-protected disk, EBUSY while the drive is open elsewhere as well).
uint16_t DriveBeginFormat(Drive& drive);
// Formats head `head` of cylinder `cylinder` (FDFMTTRK): 0, or the status with the reason.
uint16_t DriveFormatTrack(Drive& drive, unsigned cylinder, unsigned head);
// Ends the format (FDFMTEND); the drive's next request opens it anew.
uint16_t DriveEndFormat(Drive& drive);
