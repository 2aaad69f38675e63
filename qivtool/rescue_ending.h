#pragma once
// How a rescue that was refused, or stopped by a failure, says why: one line a way it can end,
// from one table.
#include "convert/rescue.h"

// Says why the rescue did not run, or stopped, on standard error; false when it ran to its end
// or was interrupted, and there is a report to give.
bool ComplainOfRescueEnd(const RescueCopy& copy, const RescueOutcome& outcome);
