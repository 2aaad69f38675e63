#pragma once
// The sector count and the track length a rescue works with: from the image it goes on with,
// from the disk's boot sector when that reads and is sane, from the drive's size when that is a
// floppy format's, or from the command line.
#include "qivtool/drive_source.h"
#include "qivtool/rescue_image.h"

#include <cstdint>
#include <string>

struct RescueGeometry {
    int32_t Count = 0;
    unsigned SectorsPerTrack = 18;
    unsigned Heads = 2;      // the tracks of a cylinder, which the floppy driver reads in one go
    std::string CountSource; // "the image's header", "the boot sector", ...
    std::string TrackSource;
    bool BootRead = false; // Boot was read from the drive now and belongs in the image
    uint8_t Boot[512] = {};
};

// Reads the drive's sector 0 once. Refuses, on standard error, a drive that holds another disk
// than the image (a different boot sector or sector count), a --sectors (`sectors`, 0 when not
// given) that differs from the image's header, and a new image whose count is unknown.
bool ChooseRescueGeometry(DriveSource& drive, const RescueImage& image, int32_t sectors,
                          RescueGeometry& geometry);
