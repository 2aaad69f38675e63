// A rescue's map as GNU ddrescue's mapfile, held for the whole rescue (rescue_map.h).
#include "qivtool/rescue_map.h"

#include "qivtool/pending_output.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace {

// Turns sector numbers into the byte positions and sizes a mapfile holds. MapfileText builds the
// whole text in memory from the sector states. ClaimMapfile has to come first, as it takes hold of
// the output that each later SaveMapfile replaces with a new text. Both pass the code and the
// refusal they get to OutputWent, which makes the bool they return.
constexpr int64_t SectorBytes = 512;

// Eight digits are a minimum and not a limit: 2880 sectors are 1474560 bytes, "0x00168000", and a
// larger value simply grows longer.
std::string Hex(int64_t value) {
    char text[32];
    snprintf(text, sizeof text, "0x%08" PRIX64, static_cast<uint64_t>(value));
    return text;
}

// "2024-03-01 14:05:09", as ddrescue gives its times.
std::string LocalTime(time_t when) {
    struct tm parts;
    char text[64] = "?";
    if (localtime_r(&when, &parts) != nullptr) {
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    }
    return text;
}

// The status message ddrescue keeps in its mapfile; every pass here goes forwards.
std::string PhaseText(const RescuePosition& position) {
    switch (position.Phase) {
    case RescuePhase::Copying:
        return "Copying non-tried blocks... Pass " + std::to_string(position.Pass) + " (forwards)";
    // Pass 2 is shown as "Retry 1" and pass 3 as "Retry 2"; a pass of 1 or less is also shown as
    // "Retry 1", never as 0.
    case RescuePhase::Retrying:
        // The first pass was the copy; the passes after it are the retries.
        return "Retrying bad sectors... Retry " +
               std::to_string(position.Pass > 1 ? position.Pass - 1 : 1) + " (forwards)";
    case RescuePhase::Finished:
        return "Finished";
    }
    return "";
}

} // namespace

std::string MapfileText(const RescueSector* sectors, int32_t count, const RescuePosition& position,
                        const std::string& commandLine, time_t started, time_t now) {
    std::string text = "# Mapfile. Created by qivtool version " QIV_VERSION "\n";
    text += "# Command line: " + commandLine + "\n";
    text += "# Start time:   " + LocalTime(started) + "\n";
    text += "# Current time: " + LocalTime(now) + "\n";
    text += "# " + PhaseText(position) + "\n";
    text += "# current_pos  current_status  current_pass\n";
    // The phase's own value is the status character, so the enumerators of RescuePhase are part of
    // the file format. Sector 100 gives the position 0x0000C800.
    text += Hex(position.Sector * SectorBytes) + "     " + static_cast<char>(position.Phase) +
            "               " + std::to_string(position.Pass) + "\n";
    text += "#      pos        size  status\n";
    // A negative count is taken as 0, which leaves the list of runs empty instead of turning into
    // a huge size_t.
    const size_t total = count > 0 ? static_cast<size_t>(count) : 0;
    for (size_t first = 0; first < total;) {
        size_t end = first + 1;
        // Extends the run while the state stays the same. If sectors 0 to 17 share one, the line
        // has position 0x00000000 and size 0x00002400, and the next run starts at 0x00002400, so
        // the runs leave no gap.
        while (end < total && sectors[end] == sectors[first]) {
            ++end;
        }
        text += Hex(static_cast<int64_t>(first) * SectorBytes) + "  " +
                Hex(static_cast<int64_t>(end - first) * SectorBytes) + "  " +
                static_cast<char>(sectors[first]) + "\n";
        first = end;
    }
    return text;
}

bool ClaimMapfile(HeldOutput& map, const char* name, const char* const* inputs, size_t inputCount) {
    const OutputRules rules = {inputs, inputCount, false};
    OutputRefusal refusal = OutputRefusal::None;
    const uint16_t code = HeldBegin(map, name, rules, refusal);
    return OutputWent(name, code, refusal, map.Output);
}

bool SaveMapfile(HeldOutput& map, const char* name, const std::string& text) {
    OutputRefusal refusal = OutputRefusal::None;
    const uint16_t code =
        HeldReplace(map, reinterpret_cast<const uint8_t*>(text.data()), text.size(), refusal);
    return OutputWent(name, code, refusal, map.Output);
}
