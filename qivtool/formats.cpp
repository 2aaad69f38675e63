// qivtool formats: the floppy formats of the table, with the geometry of each and the floppy
// driver's device node that reads it in each kind of drive.
#include "disk/floppy_formats.h"
#include "qivtool/json_report.h"
#include "qivtool/subcommands.h"

#include <cstdio>
#include <string>

namespace {

// The order here is the order in which drives are named, in the table and in the JSON alike.
constexpr FloppyDriveKind DriveKinds[] = {
    FloppyDriveKind::Drive360K,  FloppyDriveKind::Drive1200K, FloppyDriveKind::Drive720K,
    FloppyDriveKind::Drive1440K, FloppyDriveKind::Drive2880K,
};

// "3.5\" 1.44M, 3.5\" 2.88M": the drives that read by the entry.
std::string DrivesOf(const FloppyDriverEntry& entry) {
    std::string text;
    for (FloppyDriveKind kind : DriveKinds) {
        if (DriveKindTakes(kind, entry)) {
            text += text.empty() ? "" : ", ";
            text += FloppyDriveKindName(kind);
        }
    }
    return text;
}

// A format whose driver entries are all of type 0 still gets an object, with an empty "driver"
// array, so a reader of the JSON finds the same keys for each format.
nlohmann::json JsonOfFormat(const FloppyFormat& format) {
    nlohmann::json entries = nlohmann::json::array();
    for (const FloppyDriverEntry& entry : format.Driver) {
        // An entry of type 0 is passed over, as it is in the text table; both places have to keep
        // the same test for the two outputs to agree.
        if (entry.Type == 0) {
            continue;
        }
        nlohmann::json drives = nlohmann::json::array();
        for (FloppyDriveKind kind : DriveKinds) {
            if (DriveKindTakes(kind, entry)) {
                drives.push_back(FloppyDriveKindName(kind));
            }
        }
        entries.push_back({{"driver_name", entry.DriverName},
                           {"node", std::string("/dev/") + entry.NodeName},
                           {"drives", drives},
                           {"double_step", (entry.Parameters.Stretch & FloppyDoubleStep) != 0},
                           {"data_rate", entry.Parameters.Rate}});
    }
    return {{"name", format.Name},
            {"sectors", format.TotalSectors},
            {"sectors_per_track", format.SectorsPerTrack},
            {"heads", format.Heads},
            {"tracks", TracksOf(format)},
            {"driver", entries}};
}

} // namespace

// Returns the exit status: 1 when the JSON could not be written, otherwise 0.
int RunFormats(bool json) {
    unsigned count = 0;
    const FloppyFormat* formats = FloppyFormats(count);
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (unsigned i = 0; i < count; ++i) {
            list.push_back(JsonOfFormat(formats[i]));
        }
        return WriteJson({{"formats", list}}) ? 0 : 1;
    }
    // The widths here have to match those of the row below, or the headings drift from their
    // columns.
    printf("%-6s %7s %5s %5s %6s  %-14s %s\n", "FORMAT", "SECTORS", "TRACK", "HEADS", "TRACKS",
           "DEVICE NODE", "DRIVES");
    for (unsigned i = 0; i < count; ++i) {
        const FloppyFormat& format = formats[i];
        printf("%-6s %7d %5u %5u %6u  ", format.Name, format.TotalSectors, format.SectorsPerTrack,
               format.Heads, TracksOf(format));
        // Stays true until an entry is printed, so it serves both to indent later lines and to
        // notice a format with no entry.
        bool first = true;
        for (const FloppyDriverEntry& entry : format.Driver) {
            if (entry.Type == 0) {
                continue;
            }
            if (!first) {
                // 35 is the width of the format's own columns: 6, 7, 5, 5 and 6 characters, four
                // single spaces between them and two after. A second device node thus lines up
                // under the first.
                printf("%35s", "");
            }
            first = false;
            const std::string node = std::string("/dev/") + entry.NodeName;
            printf("%-14s %s%s\n", node.c_str(), DrivesOf(entry).c_str(),
                   (entry.Parameters.Stretch & FloppyDoubleStep) != 0 ? " (double step)" : "");
        }
        // The row's first columns are already printed without a newline, so a format with no entry
        // still needs its line finished.
        if (first) {
            printf("%-14s %s\n", "-", "none: the floppy driver has no format for it");
        }
    }
    printf("/dev/fd0 reads by the format the driver detects; diskqiv and qivtool set it to the "
           "disk's own for the run.\n");
    return 0;
}
