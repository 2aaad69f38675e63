#pragma once
// An output file of qivtool's through the one staged output: written beside its name as NAME.part,
// synced, and renamed into place only when it is complete; never one of the command's inputs,
// never written through a link to nothing, never an existing NAME.part emptied. A file it replaces
// keeps its owner, group, mode (without set-id bits), ACL and extended attributes. On a failure or
// an interrupt NAME.part is removed and the name keeps what it held.
#include "platform/staged_output.h"

#include <cstddef>
#include <cstdint>

struct PendingOutput {
    StagedOutput Output;
    const char* FinalName = nullptr;
    int64_t Written = 0;         // bytes written so far, one after another
    bool StandardOutput = false; // written to standard output instead (BeginStandardOutput)
    OutputRefusal Refusal = OutputRefusal::None; // why the begin refused, if it did
};

// Each of these says why on standard error when it fails, naming the final name.
bool BeginPendingOutput(const char* finalName, const char* const* inputs, size_t inputCount,
                        PendingOutput& output);
// Where a file of get's goes, and whether it may replace one: inside an open folder, `name` is
// one name there, through no link; else a path as given.
struct OutputPlace {
    const FolderHandle* Within = nullptr;
    bool Replace = true;
};
// The same at `place`; the messages name `finalName`.
bool BeginPendingOutputAt(const OutputPlace& place, const char* name, const char* finalName,
                          const char* const* inputs, size_t inputCount, PendingOutput& output);
// The output on standard output, for a name of "-": written as it comes, nothing to rename.
void BeginStandardOutput(PendingOutput& output);
// Whether standard output may take what is read from `inputs`: false, said on standard error,
// when it reaches one of them (standard output redirected onto the image read, which cat refuses
// too). Asked before anything is read.
bool StandardOutputAllowed(const char* const* inputs, size_t inputCount);
bool WritePendingOutput(PendingOutput& output, const uint8_t* bytes, size_t length);
// Syncs, renames into place, then syncs the directory.
bool CommitPendingOutput(PendingOutput& output);
// Removes NAME.part; for the failure paths.
void AbandonPendingOutput(PendingOutput& output);

// The refusal of an output's name in qivtool's words, on standard error.
void ComplainOfRefusal(const char* name, OutputRefusal refusal, const StagedOutput& output);
// ForeignFile: the file, whose it is or who else may write it.
void ComplainOfForeignFile(const StagedOutput& output);
// True when a step of `output` went through (`code` 0, no refusal); otherwise says why, in
// qivtool's words, naming `name`.
bool OutputWent(const char* name, uint16_t code, OutputRefusal refusal, const StagedOutput& output);
