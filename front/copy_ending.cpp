#include "front/copy_ending.h"

#include "front/console.h"
#include "front/ending.h"
#include "front/messages.h"
#include "platform/file_io.h"

#include <cstring>
#include <string_view>

namespace {

[[noreturn]] void ReportBadRecord(int32_t record) {
    CheckRange(record, 0, 65535);
    static constexpr std::string_view Prefix = "CRC failer on record #";
    char message[Prefix.size() + 8];
    const PaddedNumber number = PadNumber(static_cast<uint16_t>(record));
    memcpy(message, Prefix.data(), Prefix.size());
    memcpy(message + Prefix.size(), number.Chars, number.Length);
    FatalError(std::string_view(message, Prefix.size() + number.Length));
}

// NAME.part kept from an earlier copy: the message names it and the two ways on.
[[noreturn]] void ReportPartKept(const char* workName, const char* drivePath,
                                 const char* imageName) {
    // The names as Linux has them, so that the command can be copied from the screen.
    PutOwnText(workName);
    PutText(" holds what an earlier copy read: \"qivtool rescue ");
    PutOwnText(drivePath);
    PutText(" ");
    PutOwnText(imageName);
    PutText("\" finishes it; removing it starts afresh.");
    PutLineEnd();
    EndWrite();
    EndProgram(1);
}

} // namespace

void EndUnlessDone(const CopyOutcome& outcome, CopyDirection direction, const char* drivePath,
                   const char* imageName) {
    if (outcome.End == CopyEnd::Done) {
        return;
    }
    if (outcome.KeptIn != nullptr) {
        ShowKeptNoticeAtTheEnd(outcome.KeptIn, drivePath, imageName);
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
        ReportNoDisk();
        ReportReason(outcome.Name, outcome.Error != 0 ? ErrorText(outcome.Error) : nullptr);
        EndProgram(1);
    case CopyEnd::OverwriteDeclined:
        FatalError("Aborting.");
    case CopyEnd::UnknownSectorSize:
        FatalError(direction == CopyDirection::DiskToFile
                       ? "This disk has an unknown bytes per sector."
                       : "This disk has unknown sector size.");
    case CopyEnd::NoSectorCount:
        FatalError("This disk gives no sector count.");
    case CopyEnd::CountTooLarge:
        FatalError("This disk has more sectors than an image file can hold.");
    case CopyEnd::CountInLargeField:
        FatalError("This disk gives its sector count only in the 32-bit field.");
    case CopyEnd::SizeMismatch:
        FatalError("Size of disk does not match size of stored data.");
    case CopyEnd::BadRecord:
        ReportBadRecord(outcome.Record);
    case CopyEnd::HeaderDisagrees:
        FatalError("The image file's header does not give the count of the boot sector it holds.");
    case CopyEnd::ImageChanged:
        FatalError("The image file changed while it was written to the disk.");
    case CopyEnd::ReadFailed:
        FatalError(" There was a problem reading the disk.");
    case CopyEnd::WriteFailed:
        FatalError("There was a problem writing to the disk.");
    case CopyEnd::ImageNotFound:
        FatalError("File not found.");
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
        ReportPartKept(outcome.Name, drivePath, imageName);
    case CopyEnd::DanglingLink:
        FatalError("The image file name is a symbolic link that leads nowhere.");
    case CopyEnd::NotAFile:
        FatalError("The image file name is a pipe or a socket, not a file.");
    case CopyEnd::RunTimeFailure:
        RunTimeFailure(outcome.Code, outcome.Where, outcome.Name, outcome.Error);
    case CopyEnd::Interrupted:
        ActOnSignal();
        EndProgram(255);
    }
    EndProgram(1);
}
