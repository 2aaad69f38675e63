#pragma once
// The map of a rescue in GNU ddrescue's documented mapfile format, so that the tools made for that
// format can read a rescue's progress.
#include "convert/rescue.h"
#include "platform/staged_output.h"

#include <cstdint>
#include <ctime>
#include <string>

// The whole text: the comment lines GNU ddrescue 1.27 writes (the program, `commandLine`, the
// start time and the time now, both local, and the phase in its words), the current-position line
// "0x... <status> <pass>", then one "pos size status" line for each run of sectors in one state,
// positions and sizes in bytes, in hexadecimal.
std::string MapfileText(const RescueSector* sectors, int32_t count, const RescuePosition& position,
                        const std::string& commandLine, time_t started, time_t now);

// The mapfile `name` held for the whole rescue (HeldBegin): a second run naming it is refused at
// once, as are the drive, the image and anything else of `inputs`. On failure the reason is on
// standard error.
bool ClaimMapfile(HeldOutput& map, const char* name, const char* const* inputs, size_t inputCount);
// Writes the text as every output of qivtool is written (beside the name, synced, renamed into
// place), so that the name always holds a whole map. On failure the reason is on standard error.
bool SaveMapfile(HeldOutput& map, const char* name, const std::string& text);
