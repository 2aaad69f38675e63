#pragma once
// The rescue's image, which is its state: the file it fills (the name, or the NAME.part a copy
// that did not finish kept beside it), what a resume finds in it, the placeholders that stand for
// every sector not read yet, each sector kept in its record as it is read, the checkpoints that
// make it durable with the map, and the NAME.part put over the name once it is whole.
#include "convert/rescue_copy.h"

#include <cstdint>

// The outcome of a failure of the image's file, the system's reason with it.
RescueOutcome ImageFailed(const RescueCopy& copy);

// Sets ImageUsed (and PartName, ReplacesImage): the NAME.part a copy that did not finish kept
// beside the name, where there is one, and otherwise the name. What the name holds meanwhile (an
// older image, of this disk or another) stays as it is until the NAME.part is whole and takes its
// place.
void ChooseImageToFill(RescueCopy& copy);

// Opens ImageUsed to be filled in place, and reads what it holds: its count (0 for an image a
// rescue begins) and which records hold their sector. Refused when it cannot be gone on with.
RescueOutcome OpenRescueImage(RescueCopy& copy);

// Gives an image without a header `copy.Count` records and fills every record the file lacks (or
// holds cut short) with a placeholder, then makes it durable; the header comes last, so an image
// with a header always has all its records. An image without a header is emptied first: nothing
// it held stays behind, not even past the last record of this disk.
bool CompleteRescueImage(RescueCopy& copy, bool headerless);

// The sector's data into its record, behind its checksum; a write that fails is said and stops
// the rescue (Broken).
void KeepSector(RescueCopy& copy, RescueEvents& events, int64_t sector, const uint8_t* data);

// A checkpoint: what was written synced, then the map saved. False, the reason said, when either
// failed, which stops the rescue.
bool SaveRescue(RescueCopy& copy, RescueEvents& events);
// The image synced and the map saved when the last checkpoint is this long ago.
void SaveRescueEveryFewSeconds(RescueCopy& copy, RescueEvents& events);

// The image is whole: a NAME.part finished in place goes to the name it was kept for.
bool PutFinishedPartInPlace(RescueCopy& copy, RescueEvents& events, bool interrupted);
