#pragma once
// What a rescue knows of each sector, and the mapfile that says it in GNU ddrescue's documented
// format, so that the tools made for that format can read a rescue's progress.
#include <cstdint>
#include <string>
#include <vector>

// The block states of the mapfile format, by their characters.
enum class RescueSector : char {
    NonTried = '?',   // not read in this run yet (on a resume: a record still missing or bad)
    NonTrimmed = '*', // in a track whose one request failed; not yet read on its own
    NonScraped = '/', // (not used by qivtool: a track's sectors are read one by one at once)
    BadSector = '-',  // failed when read on its own
    Finished = '+',   // in the image, checksum right
};

// The phase the rescue is in, the "current_status" of the mapfile.
enum class RescuePhase : char {
    Copying = '?',  // the first pass, a track a request
    Retrying = '-', // the later passes, a sector a request
    Finished = '+',
};

struct RescueMapPosition {
    int64_t Sector = 0; // the sector being read, or the last one read
    RescuePhase Phase = RescuePhase::Copying;
    int Pass = 1;
};

// The whole text: comment lines (with `commandLine`), the current-position line
// "0x... <status> <pass>", then one "pos size status" line for each run of sectors in one state,
// positions and sizes in bytes, in hexadecimal.
std::string MapfileText(const std::vector<RescueSector>& sectors, const RescueMapPosition& position,
                        const std::string& commandLine);

// Writes the text beside `name` (NAME.part), syncs it and renames it into place, so that the
// name always holds a whole map. On failure the reason is on standard error.
bool SaveMapfile(const std::string& name, const std::string& text);
