#pragma once
// An output that replaces a name: qiv's image, qivtool's extract and pack outputs, a rescue's
// mapfile. It is written new beside the name as NAME.part and renamed over the name only when
// it is whole and durable, so a failure or an interrupt leaves whatever the name held as it was.
// A symbolic link as the name is followed by the system, under its rules for links in shared
// folders (a link another user left in /tmp is refused as it is to cp).
#include "platform/file_io.h"
#include "platform/file_tree.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class OutputRefusal : uint8_t {
    None,
    DanglingLink, // the name is a symbolic link that leads nowhere: who made it chose the target
    SameAsInput,  // the name is the drive or another input of the same run
    PartExists,   // NAME.part is there already, kept from a run that did not finish
    BeingWritten, // another program writes this name now, or holds it while it reads it
    SpecialFile,  // a FIFO, a socket, or a device where devices are not taken
    Folder,       // the name is a folder
    Exists,       // something has the name already, and the rules keep what exists
    ForeignFile,  // a file this run would go on with (a NAME.part to finish, a file filled in
                  // place, a map held) is another user's, or others may write it
};

struct OutputRules {
    const char* const* Inputs = nullptr; // names the output must never be, through any link
    size_t InputCount = 0;
    bool DevicesInPlace = false; // a device as the name is written directly (qiv's /dev/null)
    // The name is one name inside this open folder: no symbolic link there is followed, replaced
    // or written through, and nothing is made outside it.
    const FolderHandle* Within = nullptr;
    // Nothing that has the name is replaced: refused at the begin (Exists), and the rename never
    // goes over a file that appears meanwhile.
    bool KeepExisting = false;
    // The output is made whole from what the run holds (a record of an image): a NAME.part that an
    // ended run of this user's left is no copy to finish, and is made again instead of refused.
    bool RemakeLeftWork = false;
};

struct StagedOutput {
    FileHandle File;
    char Name[FileNameCapacity] = {};     // where it ends: the name, or where its link leads
    char WorkName[FileNameCapacity] = {}; // Name + ".part" while written; empty for a device
    bool InPlace = false;                 // filled in place under Name (InPlaceBegin)
    bool Created = false;                 // in place: this run made the file
    const char* Input = nullptr;          // SameAsInput: the input it would have been
    const char* FailedName = nullptr;     // the name the last failure of a begin concerns, if any
    int FolderFd = -1;                    // Within: the folder both names are in (not owned)
    bool KeepExisting = false;
    const char* ForeignName = nullptr; // ForeignFile: the file refused
    char Foreign[160] = {};            // ForeignFile: why, in words that follow its name
};

// The refusals a begin would make now, without creating anything; Name and WorkName are set
// where the name allows. 0 with `refusal` None when a begin may go ahead; a failure code when the
// name cannot be examined (a folder that is not there, a name too long).
uint16_t StagedCheck(StagedOutput& output, const char* name, const OutputRules& rules,
                     OutputRefusal& refusal);

// Creates NAME.part (never an existing one: O_EXCL, and no link followed), takes its lock, and
// gives it the mode of the file it replaces without set-id bits (0666 less the umask for a new
// one), that file's owner and group where the process may set them, its ACL and extended
// attributes. A device as the name, where the rules take devices, is opened for writing instead;
// a block device exclusively. An existing file that nobody may write stays protected: the begin
// fails as a write to it would. Nonzero on failure: a refusal, or a failure code.
uint16_t StagedBegin(StagedOutput& output, const char* name, const OutputRules& rules,
                     OutputRefusal& refusal);

// Write at an offset of the output.
uint16_t StagedWriteAt(StagedOutput& output, int64_t offset, const uint8_t* bytes, size_t length,
                       size_t& stored);
// Makes what was written so far durable.
uint16_t StagedSync(StagedOutput& output);
// Syncs NAME.part, renames it over the name while its lock is still held, closes it and syncs the
// folder; a device is synced and closed. A failure of any step is the failure of the output; one
// before the rename leaves it open, for StagedKeep or StagedDiscard.
uint16_t StagedCommit(StagedOutput& output);
// After a failure: NAME.part stays, synced as far as the system allows, for a later run to finish.
void StagedKeep(StagedOutput& output);
// After a failure: NAME.part is removed (or, in place, the file this run created), if it is still
// the file this output made.
void StagedDiscard(StagedOutput& output);

// A file filled in place (a rescue's image), under the same rules for the name: an existing
// regular file is opened for reading and writing, a missing one is created new (O_EXCL, no link
// followed); either is locked for the whole run. An existing one that another user owns, or that
// others may write, is refused (ForeignFile). Nonzero on failure: a refusal, or a failure code.
uint16_t InPlaceBegin(StagedOutput& output, const char* name, const OutputRules& rules,
                      OutputRefusal& refusal);
// Syncs the data written so far (fdatasync); a failure is final.
uint16_t InPlaceSync(StagedOutput& output);
// Cuts a file filled in place to nothing.
uint16_t InPlaceEmpty(StagedOutput& output);
// Moves a file filled in place (a NAME.part finished) to `name`, where it leads as a staged
// output's name does, and syncs the folder. With `replace`, over the file there, in one step;
// without, only where nothing is.
uint16_t InPlaceMoveTo(StagedOutput& output, const char* name, bool replace);
// True when another program holds `name` now: a lock on it is held (a restore reading it, a
// rescue filling it).
bool NameHeldByAnother(const char* name);
// Closes a file filled in place; one this run created and left empty is removed.
void InPlaceEnd(StagedOutput& output);

// A name replaced again and again in one run (a rescue's mapfile), and held all along: from the
// begin to the end the file under the name is locked, so a second run naming it is refused at
// once. A new name is held by an empty file made under it until the first version comes. Each
// version is a staged output of its own, synced and renamed over the last.
struct HeldOutput {
    StagedOutput Output;                  // the names; while a version is written, its NAME.part
    char WorkName[FileNameCapacity] = {}; // NAME.part, for each version
    int HeldFd = -1;                      // the file under the name, locked
    bool Created = false;                 // it is the empty file this run made, no version yet
};

// The refusals of StagedCheck, and an existing file under the name that another user owns or
// others may write (ForeignFile); then the claim. Nonzero on failure: a refusal, or a failure
// code.
uint16_t HeldBegin(HeldOutput& held, const char* name, const OutputRules& rules,
                   OutputRefusal& refusal);
// The name's next version: `bytes` whole under the name, or, on a failure, the last version as it
// was. The name stays held either way.
uint16_t HeldReplace(HeldOutput& held, const uint8_t* bytes, size_t length, OutputRefusal& refusal);
// Lets the name go; the empty file of a new name that no version replaced is removed.
void HeldEnd(HeldOutput& held);

// Where an output for `name` is written until it is whole: where the name leads, with ".part"
// behind it. False when no such name fits.
bool StagedWorkName(const char* name, char* work, size_t capacity);
// `name` with `suffix` behind it, as a name beside it (the work name, an image's record): cut, and
// marked with a hash of the whole name, where the folder takes no name so long. False when no such
// name fits.
bool NameWithSuffix(const char* name, std::string_view suffix, char* out, size_t capacity);
