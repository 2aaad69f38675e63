// Each way a copy ends, as its message, its status and its lines in Linux's words (copy_ending.h).
#include "front/copy_ending.h"

#include "convert/boot_sector.h"
#include "disk/geometry.h"
#include "front/console.h"
#include "front/ctrl_break.h"
#include "front/ending.h"
#include "front/fields.h"
#include "front/messages.h"
#include "platform/file_io.h"

#include <cstring>
#include <string_view>

namespace {

// Ends a line of the program's own words.
void EndLine() {
    PutLineEnd();
    EndWrite();
}

// "NAME: reason": the system's words for `error`, or, where it named none, the sector the disk
// does not hold (a file or device that ends before it).
void ShowReason(const char* name, int error, int32_t sector) {
    PutOwnText(name);
    PutText(": ");
    if (error != 0) {
        PutOwnText(ErrorText(error));
    } else {
        PutText("the disk ends before sector ");
        PutInteger(sector, 0);
    }
    EndLine();
}

// A sector count with `noun` behind it, and the floppy format that has it.
void PutCount(int64_t count, std::string_view noun = "") {
    PutInteger(static_cast<int32_t>(count), 0);
    PutText(noun);
    if (const FloppyFormat* format = FloppyFormatOfCount(count); format != nullptr) {
        PutText(" (");
        PutText(format->Name);
        PutText(")");
    }
}

// Both sizes that did not match, and what the disk's is made of.
void ShowSizes(const CopyFacts& facts) {
    const int32_t disk = facts.Boot != nullptr ? facts.Boot->TotalSectors : 0;
    const int64_t drive = facts.DriveBytes / SectorSize;
    if (disk == 0) {
        PutText("The disk gives no sector count, ");
    } else if (drive > 0 && drive < disk) {
        PutText("The disk claims ");
        PutCount(disk, " sectors");
        PutText(" but holds ");
        PutInteger(static_cast<int32_t>(drive), 0);
        PutText(", ");
    } else {
        PutText("The disk has ");
        PutCount(disk, " sectors");
        PutText(", ");
    }
    PutText("the image ");
    PutCount(facts.ImageSectors);
    PutText(".");
    EndLine();
}

// A raw disk image named where an image is read: the file is taken for an image all the same.
void ShowReadAsImage(const CopyFacts& facts) {
    if (facts.Direction == CopyDirection::FileToDisk && LooksLikeRawDiskName(facts.ImageName)) {
        PutOwnText(facts.ImageName);
        PutText(" is read as a QIV image; qivtool pack makes one of a raw disk image.");
        EndLine();
    }
}

void ShowRecord(const CopyOutcome& outcome, const CopyFacts& facts) {
    PutText("Record ");
    PutInteger(outcome.Record, 0);
    PutText(" (sector ");
    PutInteger(outcome.Record - 1, 0);
    if (outcome.RecordNotRead) {
        PutText(") was never read: the image is an unfinished rescue;");
        PutLineEnd();
        PutText("\"qivtool map ");
        PutCommandName(facts.ImageName);
        PutText("\" shows what it lacks.");
    } else {
        PutText(") is damaged: its checksum is not its data's.");
    }
    EndLine();
}

[[noreturn]] void ReportBadRecord(const CopyOutcome& outcome, const CopyFacts& facts) {
    CheckRange(outcome.Record, 0, 65535);
    static constexpr std::string_view Prefix = "CRC failer on record #";
    char message[Prefix.size() + 8];
    const PaddedNumber number = PadNumber(static_cast<uint16_t>(outcome.Record));
    memcpy(message, Prefix.data(), Prefix.size());
    memcpy(message + Prefix.size(), number.Chars, number.Length);
    ShowFatalMessage(std::string_view(message, Prefix.size() + number.Length));
    ShowRecord(outcome, facts);
    ShowReadAsImage(facts);
    EndProgram(1);
}

// NAME.part kept from an earlier copy: the message names it and the two ways on.
[[noreturn]] void ReportPartKept(const char* workName, const char* drivePath,
                                 const char* imageName) {
    // The names as Linux has them, so that the command can be copied from the screen.
    PutOwnText(workName);
    PutText(" holds what an earlier copy read: \"qivtool rescue ");
    PutCommandName(drivePath);
    PutText(" ");
    PutCommandName(imageName);
    PutText("\" finishes it; removing it starts afresh.");
    PutLineEnd();
    EndWrite();
    EndProgram(1);
}

[[noreturn]] void ReportNoDiskAndWhy(const CopyOutcome& outcome) {
    ReportNoDisk();
    ShowReason(outcome.Name, outcome.Error, 0);
    switch (outcome.Finding) {
    case DiskFinding::NotFormatted:
        WriteLine("No sector of its first track reads: the disk is not formatted.");
        break;
    case DiskFinding::NoFormatFound:
        WriteLine("The disk's first sector reads in no floppy format: not formatted, or damaged.");
        break;
    case DiskFinding::BootSectorFailed:
        WriteLine("Its boot sector does not read, though the rest of its first track does.");
        break;
    case DiskFinding::None:
    case DiskFinding::NoBootSector:
        break;
    }
    EndProgram(1);
}

// A disk of another system is imaged all the same by a rescue told its format: the one the
// drive reads it by, where the drive knows one.
void ShowWayToImage(const CopyFacts& facts) {
    PutText("\"qivtool rescue ");
    PutCommandName(facts.DrivePath);
    PutText(" ");
    PutCommandName(facts.ImageName[0] != '\0' ? facts.ImageName : "NAME");
    PutText(" --geometry ");
    PutText(facts.DriveFormat != nullptr ? facts.DriveFormat->Name : "FORMAT");
    PutText("\" images it as it is");
    PutText(facts.DriveFormat != nullptr ? "." : "; qivtool formats lists the formats.");
    EndLine();
}

[[noreturn]] void ReportSectorSize(const CopyFacts& facts) {
    ShowFatalMessage(facts.Direction == CopyDirection::DiskToFile
                         ? "This disk has an unknown bytes per sector."
                         : "This disk has unknown sector size.");
    if (facts.Boot != nullptr) {
        if (FindingOfSectorSize(*facts.Boot) == DiskFinding::NoBootSector) {
            WriteLine(
                "Its first sector holds no boot sector: it is not formatted, or not for DOS.");
            if (facts.Direction == CopyDirection::DiskToFile) {
                ShowWayToImage(facts);
            }
        } else {
            PutText("Its boot sector gives ");
            PutInteger(facts.Boot->BytesPerSector, 0);
            PutText(" bytes per sector; only 512-byte sectors are copied.");
            EndLine();
        }
    }
    EndProgram(1);
}

// A disk the drive reads by another geometry is not copied: every sector past the first track
// would come from, or go to, another sector's place.
[[noreturn]] void ReportGeometryDiffers(const CopyFacts& facts) {
    char text[512] = "the drive reads by another geometry than the disk's";
    if (facts.Geometry != nullptr) {
        DescribeGeometryMismatch(
            *facts.Geometry,
            facts.Direction == CopyDirection::DiskToFile ? "the disk's boot sector" : "the image",
            facts.DrivePath, text, sizeof text);
    }
    PutText("Not copied: ");
    PutOwnText(text);
    PutText(".");
    EndLine();
    EndProgram(1);
}

[[noreturn]] void ReportOverwriteDeclined(KeyAnswer answer) {
    ShowFatalMessage("Aborting.");
    if (answer == KeyAnswer::NoTerminal) {
        WriteLine("An answer is needed, and no terminal shows the question: /Y answers yes.");
    } else if (answer == KeyAnswer::Background) {
        WriteLine("An answer is needed, and none can be typed in the background: /Y answers yes.");
    }
    EndProgram(1);
}

[[noreturn]] void ReportNoRoom(const CopyOutcome& outcome) {
    PutText("No room for ");
    PutOwnText(outcome.Name);
    PutText(": it takes ");
    PutText(IntegerDigits(outcome.Needed).View());
    PutText(" bytes, and ");
    PutText(IntegerDigits(outcome.Room).View());
    PutText(" are free there.");
    EndLine();
    EndProgram(1);
}

[[noreturn]] void ReportNotFound(const char* imageName) {
    ShowFatalMessage("File not found.");
    if (const int error = FileNameError(imageName); error != 0) {
        ShowReason(imageName, error, 0);
    }
    EndProgram(1);
}

// A NAME.part that is not this user's own to finish: the message says whose it is, or who else
// may write it, and names no command that would go on with it.
[[noreturn]] void ReportForeignPart(const char* workName, const char* reason) {
    PutOwnText(workName);
    PutText(" ");
    PutOwnText(reason);
    PutText("; a file others may change is never taken over: remove it, or give the image "
            "another name.");
    PutLineEnd();
    EndWrite();
    EndProgram(1);
}

} // namespace

bool LooksLikeRawDiskName(const char* name) {
    static constexpr std::string_view RawEndings[] = {".img", ".ima", ".dsk", ".vfd"};
    const std::string_view whole = name;
    for (std::string_view ending : RawEndings) {
        if (whole.size() <= ending.size()) {
            continue;
        }
        const std::string_view tail = whole.substr(whole.size() - ending.size());
        bool same = true;
        for (size_t i = 0; i < ending.size(); ++i) {
            const char c = tail[i];
            same =
                same && (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == ending[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

void EndUnlessDone(const CopyOutcome& outcome, const CopyFacts& facts) {
    if (outcome.End == CopyEnd::Done) {
        return;
    }
    if (outcome.KeptIn != nullptr) {
        const bool full = outcome.End == CopyEnd::RunTimeFailure && ErrorIsNoRoom(outcome.Error);
        ShowKeptNoticeAtTheEnd(outcome.KeptIn, facts.DrivePath, facts.ImageName, full);
    }
    if (outcome.DiskPartlyWritten) {
        SetFarewellLine("The disk now holds only part of the image.");
    }
    switch (outcome.End) {
    case CopyEnd::Done:
        return;
    case CopyEnd::NoDisk:
        // A drive without a readable disk ends the program at once: the next copy would find none
        // either, and a copy that did not happen is no success.
        ReportNoDiskAndWhy(outcome);
    case CopyEnd::OverwriteDeclined:
        ReportOverwriteDeclined(facts.Answer);
    case CopyEnd::UnknownSectorSize:
        ReportSectorSize(facts);
    case CopyEnd::NoSectorCount:
        FatalError("This disk gives no sector count.");
    case CopyEnd::CountTooLarge:
        FatalError("This disk has more sectors than an image file can hold.");
    case CopyEnd::CountInLargeField:
        FatalError("This disk gives its sector count only in the 32-bit field.");
    case CopyEnd::SizeMismatch:
        ShowFatalMessage("Size of disk does not match size of stored data.");
        ShowSizes(facts);
        ShowReadAsImage(facts);
        EndProgram(1);
    case CopyEnd::GeometryDiffers:
        ReportGeometryDiffers(facts);
    case CopyEnd::BadRecord:
        ReportBadRecord(outcome, facts);
    case CopyEnd::HeaderDisagrees:
        ShowFatalMessage(
            "The image file's header does not give the count of the boot sector it holds.");
        ShowReadAsImage(facts);
        EndProgram(1);
    case CopyEnd::ImageChanged:
        FatalError("The image file changed while it was written to the disk.");
    case CopyEnd::ReadFailed:
        ShowFatalMessage(" There was a problem reading the disk.");
        ShowReason(outcome.Name, outcome.Error, outcome.Sector);
        EndProgram(1);
    case CopyEnd::WriteFailed:
        ShowFatalMessage("There was a problem writing to the disk.");
        ShowReason(outcome.Name, outcome.Error, outcome.Sector);
        EndProgram(1);
    case CopyEnd::ImageNotFound:
        ReportNotFound(facts.ImageName);
    case CopyEnd::ImageIsDrive:
        FatalError("The image file is the disk in the drive itself.");
    case CopyEnd::ImageOnDisk:
        FatalError("The image file would be written onto the disk in the drive.");
    case CopyEnd::BeingWritten:
        FatalError("Another program is writing this image file now.");
    case CopyEnd::DriveBeingWritten:
        FatalError("Another program is writing the disk in the drive now.");
    case CopyEnd::DriveBeingRead:
        FatalError("Another program is reading the disk in the drive now.");
    case CopyEnd::PartKept:
        ReportPartKept(outcome.Name, facts.DrivePath, facts.ImageName);
    case CopyEnd::ForeignPart:
        ReportForeignPart(outcome.Name, outcome.Reason != nullptr ? outcome.Reason : "");
    case CopyEnd::DanglingLink:
        FatalError("The image file name is a symbolic link that leads nowhere.");
    case CopyEnd::NotAFile:
        FatalError("The image file name is a pipe or a socket, not a file.");
    case CopyEnd::NoRoom:
        ReportNoRoom(outcome);
    case CopyEnd::RunTimeFailure:
        RunTimeFailure(outcome.Code, outcome.Where, outcome.Name, outcome.Error);
    case CopyEnd::Interrupted:
        ActOnSignal();
        EndProgram(255);
    }
    EndProgram(1);
}
