#pragma once
// The rescue's passes over the disk: the first a track a request, taking every track that reads
// whole; then up to Retries passes that read each sector still missing on its own, the head moved
// away and back before each, each track's sectors in the order that waits the fewest revolutions.
// Between requests the progress line is redrawn and, every few seconds, a checkpoint made.
#include "convert/rescue_copy.h"

// The first pass. A failed track request is no attempt of any of its sectors: they are left to
// the sector passes.
void TrackPass(RescueCopy& copy, RescueEvents& events);
void SectorPasses(RescueCopy& copy, RescueEvents& events);

// The figures of the progress line, from the copy's counts.
void UpdateFigures(RescueCopy& copy);
