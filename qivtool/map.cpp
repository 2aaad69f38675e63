// map: a picture of the disk an image holds, one row per track and one cell per sector.
#include "platform/process.h"
#include "qivtool/complain.h"
#include "qivtool/disk_map.h"
#include "qivtool/image_reading.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Colours only for a person at a terminal that shows them, as diskqiv itself does: an empty
// NO_COLOR is as none.
bool WantColour() {
    const char* term = EnvironmentValue("TERM");
    const char* noColour = EnvironmentValue("NO_COLOR");
    return StandardOutputIsTerminal() && (noColour == nullptr || noColour[0] == '\0') &&
           !(term != nullptr && strcmp(term, "dumb") == 0);
}

} // namespace

int RunMap(const char* imageName) {
    ImageSource image;
    if (!OpenDiskImageSource(imageName, image)) {
        return 1;
    }
    CheckedRecord first;
    RecordFinding bootStatus = RecordFinding::Missing;
    ImageScan scan;
    if (!ScanImageAndItsBootRecord(image, first, bootStatus, scan, ScanDigests::None)) {
        return 1;
    }
    const std::string shown = ShownName(imageName);
    const int64_t sectors = scan.Tally.Expected;
    if (sectors == 0) {
        printf("%s: no sectors to map: the header count gives none\n", shown.c_str());
        return 1;
    }
    // A boot sector whose checksum is wrong may give any geometry: it is not asked.
    BootSectorFields boot;
    const bool bootGood = bootStatus == RecordFinding::Good;
    if (bootGood) {
        boot = ParseBootSector(first.Record.Data);
    }
    const MapGeometry geometry = ChooseGeometry(sectors, bootGood ? &boot : nullptr);
    if (geometry.Heads > 0) {
        const int64_t perCylinder = static_cast<int64_t>(geometry.SectorsPerTrack) * geometry.Heads;
        printf("%s: %" PRId64 " sectors; %" PRId64
               " cylinders, %u head%s, %u sectors a track (%s)\n",
               shown.c_str(), sectors, (sectors + perCylinder - 1) / perCylinder, geometry.Heads,
               geometry.Heads == 1 ? "" : "s", geometry.SectorsPerTrack, geometry.Source.c_str());
    } else {
        printf("%s: %" PRId64 " sectors (%s)\n", shown.c_str(), sectors, geometry.Source.c_str());
    }
    DrawMap(stdout, SectorStatesOf(scan), geometry, WantColour());
    return scan.Faults.empty() ? 0 : 1;
}
