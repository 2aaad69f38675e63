#pragma once
// The standard PC floppy formats, told apart by the boot sector's parameters.
#include "disk/boot.h"

// "360K", "1.44M" and so on, or nullptr when the parameters describe none of them.
const char* FloppyFormatName(const BootSectorFields& fields);

// The number of heads, kept in two separate bytes of the boot sector.
inline unsigned HeadsOf(const BootSectorFields& fields) {
    return fields.HeadsLow + 256u * fields.HeadsHigh;
}
