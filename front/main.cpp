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
#include "platform/files.h"
#include "platform/process.h"

#include <cstring>

namespace {

// --help, -h and --version answer on standard output, as Unix tools do, before the console is
// touched.
void AnswerUnixOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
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

// No image name was given when the last parameter is made of switches alone, ends in a separator,
// or names a folder: such a "name" would make a file nobody asked for.
bool NamesNoImage(const char* lastParameter) {
    const std::string_view last = lastParameter;
    const PathParts parts = SplitPath(last);
    return IsSwitchesOnly(last) || (parts.Name.empty() && parts.Extension.empty()) ||
           FileNameIsFolder(lastParameter);
}

} // namespace

int main(int argc, char** argv) {
    if (!GuardStandardDescriptors()) {
        return 1;
    }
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
    const bool copies = ParamLineHas("/DF") || ParamLineHas("/FD");
    const char* lastParameter = parameters.Words[parameters.Count - 1];
    CompleteImageName(lastParameter);
    if (copies && (NamesNoImage(lastParameter) || FileNameIsFolder(ImageName()))) {
        ShowUsage();
        FatalError("No image file name was given.");
    }
    // A drive without a readable disk ends the program at once: the next copy would find none
    // either, and a copy that did not happen is no success.
    if (ParamLineHas("/DF") && !DiskToFile()) {
        EndProgram(1);
    }
    if (ParamLineHas("/FD") && !FileToDisk()) {
        EndProgram(1);
    }
    EndProgram(0);
}
