#pragma once
// An output file that appears under its name only when it is complete: it is written under a
// temporary name in the same directory, synced, and renamed into place. On any failure, or on
// SIGINT, SIGTERM or SIGHUP, the temporary file is removed and the name keeps what it held. A new
// file gets mode 0666 less the umask; one that replaces a file keeps that file's permission bits
// (and its owner and group, where the system allows the change).
#include <cstddef>
#include <cstdint>
#include <string>

struct PendingOutput {
    std::string FinalName;
    std::string TempName;
    int Fd = -1;
};

// Each of these says why on standard error when it fails, naming the final name.
bool BeginPendingOutput(const char* finalName, PendingOutput& output);
bool WritePendingOutput(PendingOutput& output, const uint8_t* bytes, size_t length);
// Syncs, closes and renames into place, then syncs the directory.
bool CommitPendingOutput(PendingOutput& output);

// Closes and removes the temporary file; for the failure paths.
void AbandonPendingOutput(PendingOutput& output);
