#pragma once
// What the PC floppy driver reads and writes a disk by (its struct floppy_struct), and the kinds of
// drive it drives: plain values, which the table of formats holds and the drive layer sends.
#include <cstdint>

struct FloppyParameters {
    uint32_t Size = 0;            // sectors of the whole disk
    uint32_t SectorsPerTrack = 0; // the driver's "sect"
    uint32_t Heads = 0;
    uint32_t Tracks = 0;  // cylinders
    uint32_t Stretch = 0; // bit 0: a 40-track disk in an 80-track drive, each step taken twice
    uint8_t Gap = 0;      // the gap between sectors when reading and writing
    uint8_t Rate = 0;     // data rate (0 500 kbit/s, 1 300, 2 250, 3 1000) and perpendicular mode
    uint8_t Spec1 = 0;    // step rate and head unload time
    uint8_t FormatGap = 0;
    bool operator==(const FloppyParameters&) const = default;
};
constexpr uint32_t FloppyDoubleStep = 1;

// The drive itself, as the machine's setup names it (the driver's CMOS type).
enum class FloppyDriveKind : uint8_t {
    Unknown,
    Drive360K,  // 5.25", 40 tracks, 250 kbit/s
    Drive1200K, // 5.25", 80 tracks, 300 and 500 kbit/s
    Drive720K,  // 3.5", 250 kbit/s
    Drive1440K, // 3.5", 250 and 500 kbit/s
    Drive2880K, // 3.5", and 1000 kbit/s
};
