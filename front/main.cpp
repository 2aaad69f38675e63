// qiv: copies a whole floppy disk, sector by sector, into one image file, and writes such an image
// back onto a formatted floppy of the same size.
#include "convert/disk_to_file.h"
#include "convert/file_to_disk.h"
#include "front/command_line.h"
#include "front/console.h"
#include "front/ending.h"
#include "front/image_name.h"
#include "front/messages.h"
#include "front/usage.h"

#include <cstring>

namespace {

// --help and --version answer on standard output, as Unix tools do, before the console is touched.
void AnswerUnixOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0) {
            PrintUsage();
            EndProgram(0);
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--version") == 0) {
            PrintVersion();
            EndProgram(0);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    AnswerUnixOptions(argc, argv);
    ConsoleStart();
    SetBackground(0);
    ShowBanner();

    const Parameters parameters = CollectParameters(argc, argv);
    if (parameters.Count == 0) {
        ShowUsage();
        FatalError("No paramaters were given.");
    }
    BuildParamLine(parameters);
    if (ParamLineHas("/?")) {
        ShowUsage();
        EndProgram(0);
    }
    SelectDrive();
    if (DriveSelect == NoDrive) {
        FatalError("Drive not specified.");
    }
    CompleteImageName(parameters.Words[parameters.Count - 1]);
    if (ParamLineHas("/DF")) {
        DiskToFile();
    }
    if (ParamLineHas("/FD")) {
        FileToDisk();
    }
    EndProgram(0);
}
