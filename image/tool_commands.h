#pragma once
// The commands of qivtool, the tool beside diskqiv for images without a drive, each with its
// one-line summary: qivtool's --help gives them, and diskqiv's --help names them from the same
// table, so that neither lists a command the other does not.
#include <cstddef>
#include <string_view>

struct ToolCommand {
    std::string_view Name;
    std::string_view Summary; // short enough for an 80-column line behind the name
};

inline constexpr ToolCommand ToolCommands[] = {
    {"info", "the header count, the file length, the boot sector and the digests"},
    {"verify", "every checksum and the length of each image; 0 when all are whole"},
    {"extract", "the raw disk image (N x 512 bytes) of an image"},
    {"pack", "a QIV image from a raw disk image, as diskqiv /DF makes one"},
    {"compare", "a drive or an image against an image, every sector that differs"},
    {"map", "the disk drawn a track a row: good, bad and missing sectors"},
    {"files", "every file and folder on a disk's FAT file system, and what is lost"},
    {"get", "a file off a disk's FAT file system, or every one with --all"},
    {"rescue", "a failing disk imaged: what reads, the rest retried, resumable"},
    {"formats", "the floppy formats, their geometry and the device node of each"},
    {"batch", "a box of disks one after another into a BagIt bag, with records"},
    {"restore", "an image onto a disk, formatted first if asked, every track read back"},
};

// The summary of the command `name`; empty for a name that is none.
constexpr std::string_view ToolCommandSummary(std::string_view name) {
    for (const ToolCommand& command : ToolCommands) {
        if (command.Name == name) {
            return command.Summary;
        }
    }
    return {};
}
