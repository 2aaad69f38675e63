#pragma once
// The refusals both conversions share, each made before anything is written: a copy that cannot
// end well does not begin.
#include <cstdint>

// Ends the program when the image file is the medium in `drive` itself, under whatever name:
// copying a disk into itself, or onto itself, destroys it.
void RefuseImageOnDrive(const char* imageName, uint16_t drive);

// Ends the program when the boot sector just parsed gives no sector count an image can hold: a
// count of 0, or a disk whose count stands only in its 32-bit field.
void RefuseUncountedDisk();

// After the no-disk message: the reason the system gave, if any.
void ReportWhyNoDisk(uint16_t drive);
