#pragma once
// A failing disk imaged without giving up. A first pass a track a request takes what reads; later
// passes read each sector still missing on its own, moving the head away and back between passes;
// what never reads is kept as a placeholder record that fails its checksum. The image is the state:
// run again, on the same drive or another, the rescue reads only what is missing. Here the whole
// rescue; the value that carries it with its events and outcome (rescue_copy.h), its image
// (rescue_image.h), the checks that drive and image hold one disk (rescue_identity.h) and the
// passes (rescue_passes.h) each have their file.
#include "convert/rescue_copy.h"

// The whole rescue, from the drive's opening to the image synced and closed.
RescueOutcome Rescue(RescueCopy& copy, RescueEvents& events);
