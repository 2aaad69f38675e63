// qiv: copies a whole floppy disk, sector by sector, into one image file, and writes such an image
// back onto a formatted floppy of the same size.
#include "convert/disk_to_file.h"
#include "convert/file_to_disk.h"
#include "convert/record_of_image.h"
#include "front/command_line.h"
#include "front/console.h"
#include "front/copy_ending.h"
#include "front/ctrl_break.h"
#include "front/dos_screen.h"
#include "front/ending.h"
#include "front/image_name.h"
#include "front/messages.h"
#include "front/usage.h"
#include "platform/drive_settings.h"
#include "platform/file_io.h"
#include "platform/process.h"

#include <cstring>
#include <ctime>
#include <string>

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

// No image name was given when the last parameter is made of switches alone or ends in a
// separator. A folder's name is a name like any other: it is completed, as every name is.
bool NamesNoImage(const char* lastParameter) {
    const std::string_view last = lastParameter;
    const PathParts parts = SplitPath(last);
    return IsSwitchesOnly(last) || (parts.Name.empty() && parts.Extension.empty());
}

// A switch typed the Unix way is no switch here: the line after the message says how it is typed.
[[noreturn]] void FailOnSwitches(std::string_view message, const Parameters& parameters) {
    ShowFatalMessage(message);
    const int dashed = DashedSwitches(parameters);
    if (dashed >= 0) {
        const std::string_view word = parameters.Words[dashed];
        PutText("Switches begin with \"/\": ");
        for (char c : word) {
            PutChar(c == '-' ? '/' : c);
        }
        PutText(", not ");
        PutOwnText(word);
        PutText(".");
        PutLineEnd();
        EndWrite();
    }
    EndProgram(1);
}

// What both copies know when they end, for the lines after their message.
CopyFacts FactsOf(CopyDirection direction, const char* drivePath, const char* imageName,
                  const BootSectorFields& boot) {
    CopyFacts facts;
    facts.Direction = direction;
    facts.DrivePath = drivePath;
    facts.ImageName = imageName;
    facts.Boot = &boot;
    return facts;
}

// With QIV_RECORD=1, the acquisition record beside the image that the copy made whole, as
// qivtool rescue writes one; a record that cannot be written fails the run, the image kept.
void RecordTheCopy(const DiskToFileCopy& copy, int argc, char** argv, time_t started) {
    const char* wanted = EnvironmentValue("QIV_RECORD");
    if (wanted == nullptr || strcmp(wanted, "1") != 0) {
        return;
    }
    std::string commandLine;
    for (int i = 0; i < argc; ++i) {
        // Appended, not joined with +: GCC 12 at -O3 warns falsely (-Wrestrict) on "x" + string.
        if (i > 0) {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    const RecordResult result = RecordDiskToFile(copy, "diskqiv", commandLine, started);
    if (result.End == RecordEnd::Written) {
        return;
    }
    char recordName[FileNameCapacity];
    if (!RecordNameOf(copy.ImageName, recordName, sizeof recordName)) {
        snprintf(recordName, sizeof recordName, "%s", copy.ImageName);
    }
    PutLineStart();
    ReportReason(recordName, RecordFailureText(result).c_str());
    EndProgram(1);
}

void CopyDiskToFile(const char* drivePath, const char* imageName, bool answerYes, int argc,
                    char** argv, time_t started) {
    DiskToFileCopy copy;
    copy.DrivePath = drivePath;
    copy.ImageName = imageName;
    DosScreen screen;
    screen.AnswerYes = answerYes;
    const CopyOutcome outcome = DiskToFile(copy, screen);
    CopyFacts facts = FactsOf(CopyDirection::DiskToFile, drivePath, imageName, copy.BootParameters);
    facts.Answer = screen.Answer;
    facts.Geometry = &copy.DriveGeometry;
    facts.DriveFormat = copy.DriveFormat;
    EndUnlessDone(outcome, facts);
    RecordTheCopy(copy, argc, argv, started);
}

void CopyFileToDisk(const char* drivePath, const char* imageName) {
    FileToDiskCopy copy;
    copy.DrivePath = drivePath;
    copy.ImageName = imageName;
    DosScreen screen;
    const CopyOutcome outcome = FileToDisk(copy, screen);
    CopyFacts facts = FactsOf(CopyDirection::FileToDisk, drivePath, imageName, copy.BootParameters);
    facts.ImageSectors = copy.ImageFile.HeaderCount;
    facts.DriveBytes = copy.Source.Size;
    facts.Geometry = &copy.DriveGeometry;
    EndUnlessDone(outcome, facts);
}

// After the copies, what the image's name may hide: "-" is a file's name here, and a raw disk
// image's ending on a QIV image.
void ShowNotesOnTheName(const char* lastParameter, const char* imageName) {
    const bool dash = strcmp(lastParameter, "-") == 0;
    if (!dash && !LooksLikeRawDiskName(imageName)) {
        return;
    }
    PutLineStart();
    if (dash) {
        PutText("The image was written to ");
        PutOwnText(imageName);
        PutText(": \"-\" names a file here, not standard output.");
    } else {
        PutOwnText(imageName);
        PutText(" holds a QIV image; a raw disk image of it is made by qivtool extract.");
    }
    PutLineEnd();
    EndWrite();
}

} // namespace

int main(int argc, char** argv) {
    const time_t started = time(nullptr);
    if (!ProcessStart()) {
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
    const ParamLine paramLine = BuildParamLine(parameters);
    if (ParamLineHas(paramLine, "/?")) {
        ShowUsage();
        EndProgram(0);
    }
    const int16_t driveSelect = SelectDrive(paramLine);
    if (driveSelect == NoDrive) {
        FailOnSwitches("Drive not specified.", parameters);
    }
    const bool toFile = ParamLineHas(paramLine, "/DF");
    const bool toDisk = ParamLineHas(paramLine, "/FD");
    // A mistyped or forgotten direction does nothing, and a run that did nothing is no success.
    if (!toFile && !toDisk) {
        FailOnSwitches(
            "Nothing was done: no /DF or /FD was given. \"diskqiv /?\" shows the usage page.",
            parameters);
    }
    const char* lastParameter = parameters.Words[parameters.Count - 1];
    if (NamesNoImage(lastParameter)) {
        ShowUsage();
        FatalError("No image file name was given.");
    }
    ImageName imageName;
    CompleteImageName(lastParameter, imageName);
    if (FileNameIsFolder(imageName.Chars)) {
        FatalError("The image file name is a folder, not a file.");
    }
    const char* drivePath = DrivePath(driveSelect);
    // A run killed before its end may have left the floppy driver's settings changed: the
    // driver's own are back before the drive is read, and the user hears of it.
    if (DriveMendLeftSettings(drivePath)) {
        ReportReason(drivePath, DriveSettingsMendedText);
    }
    if (DriveMendLeftGeometry(drivePath)) {
        ReportReason(drivePath, DriveGeometryMendedText);
    }
    if (toFile) {
        CopyDiskToFile(drivePath, imageName.Chars, ParamLineHas(paramLine, "/Y"), argc, argv,
                       started);
    }
    if (toDisk) {
        CopyFileToDisk(drivePath, imageName.Chars);
    }
    if (toFile) {
        ShowNotesOnTheName(lastParameter, imageName.Chars);
    }
    EndProgram(0);
}
