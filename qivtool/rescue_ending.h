#pragma once
// How a rescue that was refused, or stopped by a failure, says why: one line a way it can end,
// from one table.
#include "convert/rescue.h"

// Says why the rescue did not run, or stopped, on standard error; false when it ran to its end
// or was interrupted, and there is a report to give.
bool ComplainOfRescueEnd(const RescueCopy& copy, const RescueOutcome& outcome);

// What a rescue says while it runs, whoever shows it: the drive holds fewer sectors than the
// disk; the floppy driver would not leave the retries to the rescue (errno).
void ComplainDriveSmallerThanDisk(const char* drive, int64_t driveSectors, int32_t count);
void ComplainDriverKeepsItsRetries(const char* drive, int error);
