#pragma once
// A picture of a disk: one row per track, one cell per sector, each good, bad or missing. Drawn
// in colour for a terminal, in plain characters for a pipe or a file.
#include "disk/boot.h"
#include "image/image_scan.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class SectorState : uint8_t { Good, BadChecksum, Missing };

// Sector k's state at index k; a record cut short counts as missing.
std::vector<SectorState> SectorStatesOf(const ImageScan& scan);

struct MapGeometry {
    unsigned SectorsPerTrack = 0; // cells a row
    unsigned Heads = 0;           // 0: rows are not tracks, only runs of SectorsPerTrack sectors
    std::string Source;           // where the geometry came from, for the heading
};

// The boot sector's geometry when it is sane (`boot` may be null), else that of the floppy
// format with this sector count, else rows of a fixed width.
MapGeometry ChooseGeometry(int64_t sectors, const BootSectorFields* boot);

// The rows, the legend and a count of each state. `colour` uses SGR colours for the cells.
void DrawMap(FILE* out, const std::vector<SectorState>& states, const MapGeometry& geometry,
             bool colour);
