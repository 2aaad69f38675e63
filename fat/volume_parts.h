#pragma once
// What the folder reader takes from the volume reader; not part of the reader's interface.
#include "fat/fat.h"

// A sector read through the source, its state remembered.
bool FatReadSectorOf(FatVolume& volume, uint32_t sector, uint8_t (&bytes)[FatSectorBytes],
                     FatSectorState& state);
// The cluster after `cluster` in its chain; false when the link is anything but a valid cluster.
bool FatNextClusterOf(const FatVolume& volume, uint32_t cluster, uint32_t& next);
uint32_t FatFirstSectorOf(const FatVolume& volume, uint32_t cluster);
