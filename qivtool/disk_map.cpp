// map's picture of a disk: the geometry it is drawn by, and its rows of cells.
#include "qivtool/disk_map.h"

#include "disk/geometry.h"

#include <cinttypes>

namespace {

// Wide enough to show a pattern, narrow enough for an 80-column terminal behind its label.
constexpr unsigned FixedRowWidth = 64;

// Plain is written in colour mode too, so a map means the same where the colours do not show;
// Colour is only the part that goes between "\x1b[0;" and "m".
struct CellLook {
    char Plain;
    const char* Colour; // SGR parameters
    const char* Meaning;
};

// Indexed by the value of SectorState, so the rows must keep the order Good, BadChecksum, Missing.
// Another state needs a row here and a place in DrawMap's counts.
constexpr CellLook Looks[] = {
    {'.', "32", "good"},
    {'X', "1;31", "bad checksum"},
    {'?', "33", "missing"},
};

const CellLook& LookOf(SectorState state) {
    return Looks[static_cast<int>(state)];
}

void DrawRow(FILE* out, const std::vector<SectorState>& states, int64_t first, int64_t count,
             bool colour) {
    // No state has the value -1, so the first cell of a row sends its colour; after that a
    // sequence goes out only where the state changes, not once a cell.
    int previous = -1;
    for (int64_t k = first; k < first + count; ++k) {
        const CellLook& look = LookOf(states[static_cast<size_t>(k)]);
        if (colour && previous != static_cast<int>(states[static_cast<size_t>(k)])) {
            // The leading 0 clears what was set before; without it the bold of a bad cell ("1;31")
            // would carry over to the good cells ("32") after it.
            fprintf(out, "\x1b[0;%sm", look.Colour);
            previous = static_cast<int>(states[static_cast<size_t>(k)]);
        }
        fputc(look.Plain, out);
    }
    // Back to the terminal's own colour before the line ends, or the label of the next row would
    // be drawn in the last cell's colour.
    if (colour) {
        fputs("\x1b[0m", out);
    }
    fputc('\n', out);
}

void DrawLegend(FILE* out, bool colour) {
    fputs("legend:", out);
    for (const CellLook& look : Looks) {
        if (colour) {
            fprintf(out, "  \x1b[0;%sm%c\x1b[0m %s", look.Colour, look.Plain, look.Meaning);
        } else {
            fprintf(out, "  %c %s", look.Plain, look.Meaning);
        }
    }
    fputc('\n', out);
}

} // namespace

std::vector<SectorState> SectorStatesOf(const ImageScan& scan) {
    // Each sector starts as good and the faults then overwrite it, so the numbers in scan.Faults
    // must lie within 1 to Tally.Expected: the index below is not checked.
    std::vector<SectorState> states(static_cast<size_t>(scan.Tally.Expected), SectorState::Good);
    for (const RecordFault& fault : scan.Faults) {
        // A record a rescue could not read is missing, as a record the file lacks.
        const SectorState state = fault.Status == RecordFinding::BadChecksum
                                      ? SectorState::BadChecksum
                                      : SectorState::Missing;
        // A fault covers a run of records, numbered from 1, both ends included: Number 5 with
        // LastNumber 7 sets indexes 4, 5 and 6.
        for (int64_t number = fault.Number; number <= fault.LastNumber; ++number) {
            states[static_cast<size_t>(number - 1)] = state;
        }
    }
    return states;
}

MapGeometry ChooseGeometry(int64_t sectors, const BootSectorFields* boot) {
    const DiskGeometry disk = GeometryOf(boot, sectors);
    MapGeometry geometry;
    geometry.SectorsPerTrack = disk.SectorsPerTrack;
    geometry.Heads = disk.Heads;
    switch (disk.Source) {
    case GeometrySource::BootSector:
        geometry.Source = "from the boot sector";
        break;
    case GeometrySource::FloppyFormat:
        geometry.Source = std::string("of a ") + disk.Format->Name + " floppy, by the sector count";
        break;
    case GeometrySource::Assumed:
        // Rows that are no tracks: a width that shows a pattern on an 80-column terminal.
        geometry.SectorsPerTrack = FixedRowWidth;
        // Heads of 0 is what makes DrawMap label rows by sector instead of by cylinder and head,
        // and keeps it from dividing by the heads.
        geometry.Heads = 0;
        geometry.Source = "no geometry known";
        break;
    }
    return geometry;
}

void DrawMap(FILE* out, const std::vector<SectorState>& states, const MapGeometry& geometry,
             bool colour) {
    const int64_t sectors = static_cast<int64_t>(states.size());
    const int64_t width = geometry.SectorsPerTrack;
    if (geometry.Heads > 0) {
        fprintf(out, "cyl  head  sectors 1 to %" PRId64 "\n", width);
    } else {
        fprintf(out, "sector  %" PRId64 " a row\n", width);
    }
    // The width must be above 0, or `first` would not move on and the loop would not end.
    for (int64_t first = 0; first < sectors; first += width) {
        // The last row may be short: 100 sectors at 64 a row give rows of 64 and 36.
        const int64_t count = first + width <= sectors ? width : sectors - first;
        if (geometry.Heads > 0) {
            // Tracks run through the heads of a cylinder before the next cylinder: with 18 sectors
            // and 2 heads, the row from sector 54 is track 3, so cylinder 1, head 1.
            const int64_t track = first / width;
            fprintf(out, "%3" PRId64 "  %4" PRId64 "  ", track / geometry.Heads,
                    track % geometry.Heads);
        } else {
            // The label is the index of the row's first cell, counted from 0, unlike the record
            // numbers of a scan.
            fprintf(out, "%6" PRId64 "  ", first);
        }
        DrawRow(out, states, first, count, colour);
    }
    DrawLegend(out, colour);
    int64_t counts[3] = {};
    for (const SectorState state : states) {
        ++counts[static_cast<int>(state)];
    }
    fprintf(out,
            "%" PRId64 " sectors: %" PRId64 " good, %" PRId64 " bad checksum%s, %" PRId64
            " missing\n",
            sectors, counts[0], counts[1], counts[1] == 1 ? "" : "s", counts[2]);
}
