#include "front/usage.h"

#include "front/console.h"
#include "platform/process.h"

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
};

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

void ShowUsage() {
    for (std::string_view line : UsageLines) {
        WriteLine(line);
    }
}

void PrintUsage() {
    for (std::string_view line : UsageLines) {
        PrintLine(line);
    }
}

void PrintVersion() {
    PrintLine(Title);
}
