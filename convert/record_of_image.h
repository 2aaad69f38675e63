#pragma once
// The acquisition record of a copy, made from the image it left: the image read back (what it
// holds of the disk, its digests, its FAT file system and the byte runs of each file), the drive
// described, and the document written beside the image through the staged output.
#include "convert/acquisition_record.h"
#include "convert/disk_to_file.h"
#include "platform/staged_output.h"

#include <cstddef>

// "NAME.QIV.dfxml" beside "NAME.QIV", cut and marked as a work name is where the folder takes no
// name so long; false when none fits.
bool RecordNameOf(const char* imageName, char* recordName, size_t capacity);

enum class RecordEnd : uint8_t {
    Written,
    ImageUnreadable, // the image could not be read back: Error, Name
    Refused,         // the record's name is refused by the rules of outputs: Refusal, Name
    WriteFailed,     // creating, writing, syncing or renaming the record failed: Error, Name
};

struct RecordResult {
    RecordEnd End = RecordEnd::Written;
    int Error = 0;
    OutputRefusal Refusal = OutputRefusal::None;
    const char* Name = nullptr;
    StagedOutput Output; // what the refusal concerns
};

// `facts` holds the run (program, version, command line, times, drive path, geometry, the sectors
// retried); the rest is taken from `imageFile` and the drive here. The record `recordName` is
// never one of the rules' inputs, and never replaces anything unless whole and synced.
RecordResult WriteAcquisitionRecord(AcquisitionFacts& facts, const char* imageFile,
                                    const char* recordName, const OutputRules& rules);

// The record of a disk-to-image copy that ended whole, `imageName` in place: the copy's facts,
// the command line it was started with and when.
RecordResult RecordDiskToFile(const DiskToFileCopy& copy, const char* program,
                              const std::string& commandLine, time_t started);

// The failure of a record in words, after the name it concerns: "the acquisition record was not
// written: ...".
std::string RecordFailureText(const RecordResult& result);

// The facts of the disk an image holds, read from it, without the run's; false when a read failed
// (errno in `error`). The image is named in them by `imageFile` unless they name it already.
bool ReadDiskFacts(const char* imageFile, AcquisitionFacts& facts, int& error);
