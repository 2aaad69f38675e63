#pragma once
// The BagIt bag a box of disks is kept in, as files: bagit.txt, data/ with every finished disk's
// files, manifest-sha256.txt naming each with its digest, bag-info.txt counting them, and work/
// beside data/, where the disk in hand is made. The bag is valid after every disk: a disk's files
// are whole and synced in work/ before they move into data/; then the manifest and bag-info
// follow, each replaced whole. Between the move and the last replace (a few renames and syncs) a
// run that dies leaves files in data/ that the manifest does not list yet, or a Payload-Oxum that
// does not count them: the next run on the folder finds them first and lists them (RepairedFiles).
#include "convert/bag.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The box's summary, a tag file beside bag-info.txt: a CSV line for every disk of every run.
constexpr const char* BoxSummaryName = "summary.csv";
constexpr const char* BagitFileName = "bagit.txt";

struct BoxBag {
    std::string Folder;
    std::string Data; // Folder + "/data"
    std::string Work; // Folder + "/work"
    std::string SoftwareAgent;
    int HeldFd = -1; // the folder, locked for this run
    std::vector<ManifestEntry> Entries;
    uint64_t PayloadBytes = 0;
    std::vector<std::string> RepairedFiles; // listed by this run's open, left unlisted before
};

enum class BagEnd : uint8_t {
    Ready,
    Busy,        // another run holds the folder
    NotABag,     // the folder holds other things and no bagit.txt
    Unlisted,    // a file the manifest lists is not in data/: Name
    BadManifest, // the manifest holds a line that is no entry: Name, Line
    Failed,      // a read, write, sync or rename failed: Name, Error
};

struct BagResult {
    BagEnd End = BagEnd::Ready;
    int Error = 0;
    std::string Name;
    size_t Line = 0;
};

// Makes the folder a bag where it is empty or not there yet, or opens the bag it is, repaired:
// holds it locked for this run, takes away the NAME.part of a tag file a killed run left, lists
// every file of data/ the manifest does not, and writes bag-info.txt again where its count is not
// data/'s.
BagResult OpenBoxBag(BoxBag& bag, const char* folder, const std::string& softwareAgent);
void CloseBoxBag(BoxBag& bag);

// True when `path` ("data/...") is listed.
bool BagLists(const BoxBag& bag, const std::string& path);
// The listed path whose digest is `digest`, or empty.
std::string BagPathWithDigest(const BoxBag& bag, const std::string& digest);

// The SHA-256 of a file, lower-case hex, and its length; 0 or the errno (EINTR: a signal came).
int BagFileDigest(const char* name, std::string& digest, int64_t& bytes);

// Moves the finished files `names` (names in work/) into data/ under the same names, and lists
// them: the manifest and then bag-info.txt replaced whole. Their digests are taken before the
// move. Nothing is replaced in data/: a name there already is a failure.
BagResult AddToBag(BoxBag& bag, const std::vector<std::string>& names);

// The text of a tag file of the bag; 0, ENOENT when there is none, or the errno.
int ReadTagFile(const BoxBag& bag, const char* name, std::string& text);

// A tag file of the bag (beside bagit.txt) replaced whole by `text`.
BagResult WriteTagFile(const BoxBag& bag, const char* name, const std::string& text);
