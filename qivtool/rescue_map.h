#pragma once
// The map of a rescue in GNU ddrescue's documented mapfile format, so that the tools made for that
// format can read a rescue's progress.
#include "convert/rescue.h"

#include <cstdint>
#include <string>

// The whole text: comment lines (with `commandLine`), the current-position line
// "0x... <status> <pass>", then one "pos size status" line for each run of sectors in one state,
// positions and sizes in bytes, in hexadecimal.
std::string MapfileText(const RescueSector* sectors, int32_t count, const RescuePosition& position,
                        const std::string& commandLine);

// Writes the text as every output of qivtool is written (beside the name, synced, renamed into
// place), so that the name always holds a whole map; never over one of `inputs`. On failure the
// reason is on standard error.
bool SaveMapfile(const std::string& name, const std::string& text, const char* const* inputs,
                 size_t inputCount);
