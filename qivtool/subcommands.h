#pragma once
// The subcommands. Each gives the exit status: 0 when the answer is yes (the image is whole, the
// output was written, the drive matches), 1 otherwise or on a failure, which it reports on
// standard error. With `json` the result is one JSON document on standard output instead of text.
#include "disk/floppy_formats.h"

#include <cstdint>
#include <string>
#include <vector>

int RunInfo(const char* imageName, bool json);
struct VerifyOptions {
    std::vector<std::string> Images; // the images named; none with a manifest
    std::string Manifest;            // --manifest: the files it lists, and the images it does not
    int Jobs = 0;                    // -j: workers at once; 0 for one a processor online
    bool Json = false;
};
int RunVerify(const VerifyOptions& options);
int RunExtract(const char* imageName, const char* rawName, bool force);
int RunPack(const char* rawName, const char* imageName);
// Either side may be the image, the other the drive; or both images, compared record by record.
// `format` (--geometry, or nullptr) is the disk's format where its boot sector does not give it.
int RunCompare(const char* firstName, const char* secondName, bool all, bool json,
               const FloppyFormat* format = nullptr);
// The floppy formats, their geometry and the device node that reads each.
int RunFormats(bool json);
int RunMap(const char* imageName);

struct RescueOptions {
    const char* Drive = nullptr;
    const char* Image = nullptr;
    int Retries = 20;                     // sector-by-sector passes after the first, track by track
    int32_t Sectors = 0;                  // --sectors; 0 when not given
    const FloppyFormat* Format = nullptr; // --geometry; nullptr when not given
    std::string Mapfile;                  // empty: none
    bool Json = false;
    std::string CommandLine;      // for the mapfile's comments, escaped as every name qivtool shows
    std::string TypedCommandLine; // the words as given, for the acquisition record
    bool Record = true;           // the acquisition record beside the image (--no-record: none)
};
// 0 when the image is whole, 1 when sectors are missing or on a failure, 128 + the signal when
// interrupted (after saving what was read).
int RunRescue(const RescueOptions& options);

struct BatchOptions {
    const char* Drive = nullptr;
    const char* Folder = nullptr;
    std::string Prefix = "DISK";
    bool Ask = false;
    int Retries = 20;
    int Count = 0; // 0: until q
    bool Json = false;
    bool Record = true;
    std::string CommandLine;      // escaped, for the maps' comments
    std::string TypedCommandLine; // the words as given, for the records
};
// 0 when every disk of the run went into the bag whole and the run ended as asked (q, the end of
// input, --count); 1 when a disk lost sectors or was refused, or on a failure; 128 + the signal
// when interrupted.
int RunBatch(const BatchOptions& options);
struct RestoreOptions {
    const char* Image = nullptr;
    const char* Drive = nullptr;
    bool Format = false;  // format every track in the image's format first
    bool Force = false;   // over a disk whose boot sector gives another size too
    std::string Geometry; // the format's name, for an image whose boot sector names none
    int Rewrites = 3;     // the times a track that does not hold is written again
    bool Json = false;
};
// 0 when every sector was written and read back as written; 1 when some would not hold, or on a
// refusal or a failure; 128 + the signal when interrupted.
int RunRestore(const RestoreOptions& options);

// Every file and folder of the FAT file system on an image or a drive; 0 when nothing on it is
// lost or broken.
int RunFiles(const char* name, bool json, const FloppyFormat* format = nullptr);

struct GetOptions {
    const char* Image = nullptr;
    std::string Path;       // the file on the disk; empty with --all
    std::string Dest;       // empty: the file's own name here; "-": standard output
    std::string AllInto;    // --all DIR: every file and folder into DIR
    bool Force = false;     // write files that lost sectors, zeros for those; with --all, the
                            // cross-linked ones past the bound too
    bool Overwrite = false; // replace a file that is there already
    const FloppyFormat* Format = nullptr; // --geometry; nullptr when not given
};
// 0 when every file asked for was written.
int RunGet(const GetOptions& options);
