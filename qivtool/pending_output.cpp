// qivtool's outputs, staged files or standard output, and their refusals in its words.
#include "qivtool/pending_output.h"

#include "platform/medium.h"
#include "platform/process.h"
#include "qivtool/complain.h"

#include <cerrno>
#include <cstdio>

void ComplainOfForeignFile(const StagedOutput& output) {
    Complain(output.ForeignName != nullptr ? output.ForeignName : "?",
             "%s; a file others may change is never taken over", output.Foreign);
}

// Two refusals speak of another file than `name`: PartExists names the work file, since that is
// the one to remove, and ForeignFile leaves the naming to ComplainOfForeignFile. None prints
// nothing.
void ComplainOfRefusal(const char* name, OutputRefusal refusal, const StagedOutput& output) {
    switch (refusal) {
    case OutputRefusal::None:
        return;
    case OutputRefusal::DanglingLink:
        Complain(name, "a symbolic link that leads nowhere; nothing is written through it");
        return;
    case OutputRefusal::SameAsInput:
        Complain(name, "is %s, an input of this command; the output must be another file",
                 output.Input != nullptr ? output.Input : "an input");
        return;
    case OutputRefusal::PartExists:
        Complain(output.WorkName,
                 "is there already, kept from a run that did not finish; remove it to go on");
        return;
    case OutputRefusal::BeingWritten:
        Complain(name, "being written by another program; try again when it has ended");
        return;
    case OutputRefusal::SpecialFile:
    case OutputRefusal::Folder:
        Complain(name, "exists and is not a regular file");
        return;
    case OutputRefusal::ForeignFile:
        ComplainOfForeignFile(output);
        return;
    case OutputRefusal::Exists:
        Complain(name, "is there already; not replaced, --overwrite replaces it");
        return;
    }
}

// The refusal is looked at before the code, so a refused name gets its own wording even when
// `code` is not 0 as well.
bool OutputWent(const char* name, uint16_t code, OutputRefusal refusal,
                const StagedOutput& output) {
    if (refusal != OutputRefusal::None) {
        ComplainOfRefusal(name, refusal, output);
        return false;
    }
    if (code != 0) {
        // A failure that left no errno in File.Error is told as EIO, so that no message is made
        // from error 0.
        ComplainErrno(name, output.File.Error != 0 ? output.File.Error : EIO);
        return false;
    }
    return true;
}

bool BeginPendingOutput(const char* finalName, const char* const* inputs, size_t inputCount,
                        PendingOutput& output) {
    // A default place has no enclosing folder and Replace true, so here a file already at the name
    // may be replaced.
    const OutputPlace place = {};
    return BeginPendingOutputAt(place, finalName, finalName, inputs, inputCount, output);
}

// Only the pointer `finalName` is kept, for the messages of later writes and the commit, so the
// string must live as long as `output`. StandardOutput is not touched: `output` must be one that
// BeginStandardOutput has not marked.
bool BeginPendingOutputAt(const OutputPlace& place, const char* name, const char* finalName,
                          const char* const* inputs, size_t inputCount, PendingOutput& output) {
    output.FinalName = finalName;
    // WritePendingOutput uses Written as its file offset, so each begin starts it at 0.
    output.Written = 0;
    OutputRules rules = {inputs, inputCount, false};
    rules.Within = place.Within;
    rules.KeepExisting = !place.Replace;
    OutputRefusal refusal = OutputRefusal::None;
    const uint16_t code = StagedBegin(output.Output, name, rules, refusal);
    // The return value is false for a refusal and for a failed call alike; the field lets the
    // caller tell them apart.
    output.Refusal = refusal;
    return OutputWent(finalName, code, refusal, output.Output);
}

// The first input that standard output reaches ends the search with one complaint; with no inputs
// the answer is true.
bool StandardOutputAllowed(const char* const* inputs, size_t inputCount) {
    for (size_t i = 0; i < inputCount; ++i) {
        if (StandardOutputIsMediumOf(inputs[i])) {
            Complain("standard output",
                     "is %s, an input of this command; the output must be another file",
                     IsStandardInputPath(inputs[i]) ? "standard input" : inputs[i]);
            return false;
        }
    }
    return true;
}

void BeginStandardOutput(PendingOutput& output) {
    output.FinalName = "standard output";
    output.Written = 0;
    output.StandardOutput = true;
}

// Calls must come in the order of the bytes, because a staged write goes to offset Written: after
// 512 bytes stored, the next call starts at 512. A failed write leaves the staged file in place,
// and the caller ends it with AbandonPendingOutput.
bool WritePendingOutput(PendingOutput& output, const uint8_t* bytes, size_t length) {
    if (output.StandardOutput) {
        const int error = StandardOutputSend(bytes, length);
        if (error == EINTR) {
            return false; // a signal: the command ends as it asks
        }
        if (error != 0) {
            ComplainErrno(output.FinalName, error);
            return false;
        }
        output.Written += static_cast<int64_t>(length);
        return true;
    }
    size_t stored = 0;
    const uint16_t code = StagedWriteAt(output.Output, output.Written, bytes, length, stored);
    // Added before the code is tested, so that a write which fails part way is still counted: if
    // 400 of 1000 bytes are stored, Written grows by 400.
    output.Written += static_cast<int64_t>(stored);
    if (code != 0) {
        // A write that fails without an errno is put down to a full disk, not to EIO as in the
        // other steps.
        ComplainErrno(output.FinalName,
                      output.Output.File.Error != 0 ? output.Output.File.Error : ENOSPC);
        return false;
    }
    return true;
}

bool CommitPendingOutput(PendingOutput& output) {
    if (output.StandardOutput) {
        // Bytes still in stdio's buffer can fail as late as this flush, so success cannot be told
        // before it.
        if (fflush(stdout) != 0) {
            ComplainErrno(output.FinalName, errno != 0 ? errno : EIO);
            return false;
        }
        return true;
    }
    if (StagedCommit(output.Output) != 0) {
        ComplainErrno(output.FinalName,
                      output.Output.File.Error != 0 ? output.Output.File.Error : EIO);
        // The complaint comes first because it reads File.Error from the same staged output that
        // is discarded here. The caller of a failed commit has no staged file left to abandon.
        AbandonPendingOutput(output);
        return false;
    }
    return true;
}

void AbandonPendingOutput(PendingOutput& output) {
    if (output.StandardOutput) {
        return; // what went out is gone; the status says it is not whole
    }
    StagedDiscard(output.Output);
}
