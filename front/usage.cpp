// The usage page and the other texts the program shows about itself (usage.h).
#include "front/usage.h"

#include "front/console.h"
#include "front/ctrl_break.h"
#include "image/tool_commands.h"
#include "platform/process.h"

#include <string>
#include <string_view>

namespace {

constexpr std::string_view Title = "Disk QIV v1.00 - whole floppy disks to image files and back";
constexpr std::string_view Credit = "Written for Linux by the qiv developers.";

constexpr std::string_view UsageLines[] = {
    "",
    "Command line syntax   :  QIV (switches) filename[.qiv]",
    "Command line switches :",
    "",
    "/? This information page.",
    "/A Use disk drive A:",
    "/B Use disk drive B:",
    "/DF Convert disk to file",
    "/FD Convert file to disk",
    "",
    // The one switch of Linux's own, for scripts: below the page as it always stood.
    "/Y Answer Y to \"File exists. Overwrite?\"",
};

// What the usage page cannot say: how the program meets a Linux system.
constexpr std::string_view LinuxLines[] = {
    "",
    "Drives:",
    "  QIV_DRIVE_A  the path that stands for drive A: (default /dev/fd0)",
    "  QIV_DRIVE_B  the path that stands for drive B: (default /dev/fd1)",
    "  A drive is a block device (floppy, USB floppy, loop device) or a raw disk image file.",
    "  NO_COLOR     set: no colours on the terminal",
    "",
    "Exit status:",
    "  0            the copies asked for are done (also after /? and --help)",
    "  1            a message of its own: no disk, no name, a refusal, a sector that failed",
    "  2-201        the image file failed: \"Runtime error NNN at SSSS:OOOO.\" on standard output",
    "  129 131 143  ended by SIGHUP, SIGQUIT or SIGTERM",
    "  255          ended by Ctrl-C",
    "",
    "Images without a drive, and failing disks: qivtool COMMAND (man qivtool)",
};

// Where the summaries of qivtool's commands begin, behind the longest name.
constexpr size_t ToolCommandColumn = 9;
static_assert([] {
    for (const ToolCommand& command : ToolCommands) {
        if (command.Name.size() >= ToolCommandColumn ||
            2 + ToolCommandColumn + command.Summary.size() > 80) {
            return false;
        }
    }
    return true;
}());

// The length comes from the view, so `line` needs no NUL.
void PrintLine(std::string_view line) {
    StandardOutputWrite(line.data(), line.size());
    StandardOutputWrite("\n", 1);
}

} // namespace

void ShowBanner() {
    WriteLine(Title);
    WriteLine(Credit);
    WriteLine("");
}

// Leaves the title out, because main has shown the banner by then.
void ShowUsage() {
    for (std::string_view line : UsageLines) {
        WriteLine(line);
    }
}

void PrintUsage() {
    PrintLine(Title);
    for (std::string_view line : UsageLines) {
        PrintLine(line);
    }
    for (std::string_view line : LinuxLines) {
        PrintLine(line);
    }
    // qivtool's own table: the commands it has, as its --help gives them.
    for (const ToolCommand& command : ToolCommands) {
        PrintLine("  " + std::string(command.Name) +
                  std::string(ToolCommandColumn - command.Name.size(), ' ') +
                  std::string(command.Summary));
    }
    PrintLine("");
    PrintLine("More: man diskqiv");
}

void PrintVersion() {
    PrintLine(Title);
    // The two literals are joined at compile time, so QIV_VERSION must be a string literal.
    PrintLine("diskqiv " QIV_VERSION);
}
