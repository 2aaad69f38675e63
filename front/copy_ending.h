#pragma once
// A copy's outcome as the program says it: the message and the exit status of each way a copy
// can end.
#include "convert/copy_events.h"
#include "convert/outcome.h"

// Returns when the copy is done; otherwise says why it ended and ends the program. `drivePath`
// and `imageName` are the copy's, for the lines that name the way on.
void EndUnlessDone(const CopyOutcome& outcome, CopyDirection direction, const char* drivePath,
                   const char* imageName);
