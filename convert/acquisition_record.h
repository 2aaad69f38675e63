#pragma once
// The acquisition record written beside an image: a DFXML document of how the image was made
// (the program, its command line, when, from which drive, with which geometry), what of the disk
// was read and what not, the sectors that took more than one read, the digests of the disk, and
// the files of its FAT file system with the byte runs that hold them, as fiwalk lists them. Here
// the facts as plain values and the document made of them, without any I/O.
#include "disk/geometry.h"
#include "fat/fat.h"
#include "image/digests.h"
#include "platform/drive_identity.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The namespace of DFXML, and of this record's own elements beside DFXML's.
#define RecordDfxmlNamespace "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML"
#define RecordOwnNamespace "urn:diskqiv:acquisition-record:1"

struct RecordRun {
    int64_t FileOffset = 0; // within the file (0 for the disk's runs)
    int64_t ImageOffset = 0;
    int64_t Length = 0;
};

struct RecordRetried {
    int64_t Sector = 0;
    int Failures = 0;  // failed reads of the sector on its own
    bool Read = false; // read in the end
};

struct RecordFile {
    // "DOCS/LETTER.TXT": the names from the root as FatNameText gives them, escapes and all.
    std::string Path;
    bool Folder = false;
    int64_t Size = 0; // a file's size; a folder's, the bytes of its clusters
    FatDateTime Modified;
    FatDateTime Created;
    FatDateTime Accessed; // a date alone
    std::vector<RecordRun> Runs;
    FatLoss Lost;     // of its sectors; a file is hit when any is lost
    std::string Md5;  // of its bytes as the image holds them, zeros for lost sectors
    std::string Sha1; //
};

struct AcquisitionFacts {
    // The run.
    std::string Program; // "qivtool", "diskqiv"
    std::string Version;
    std::string CommandLine; // the words as given, joined by blanks
    time_t Started = 0;
    time_t Ended = 0;
    // The drive and how it was read.
    std::string DrivePath;
    DriveIdentity Drive;
    int64_t Sectors = 0;
    unsigned SectorsPerTrack = 0;
    unsigned Heads = 0;
    std::string GeometryFrom; // "the boot sector", "the 1.44M floppy format", ...
    std::vector<RecordRun> Read;
    std::vector<RecordRun> NotRead;
    std::vector<RecordRetried> Retried;
    // The image and the disk it holds.
    std::string ImageName;
    bool Whole = false; // every sector read, every record right: the digests are the disk's own
    DigestPair Digests; // of the disk's bytes, zeros for the sectors not read
    // Its file system.
    bool HasFat = false;
    std::string NoFatReason; // when it has none
    FatType Fat = FatType::Fat12;
    uint32_t ClusterBytes = 0;
    bool HasLabel = false;
    std::string Label;             // as FatLabelText gives it
    std::vector<RecordFile> Files; // depth first, each folder before its entries
};

// The runs of sectors whose `good` is `wanted`, in bytes: the disk's runs read, or not read.
std::vector<RecordRun> RunsOfSectors(const bool* good, int64_t sectors, bool wanted);

// The whole document, UTF-8, every text from the facts escaped (AppendXmlText).
std::string AcquisitionRecordText(const AcquisitionFacts& facts);

// Where a copy took its geometry from, in words: "the boot sector", "the 1.44M floppy format",
// "assumed: a 1.44M floppy's".
std::string GeometryFromText(const DiskGeometry& geometry);

// What every copy's record says of its run and its drive, from what the copy knew; the rest of
// the facts come from the image (WriteAcquisitionRecord reads it) and the copy's own retries.
AcquisitionFacts FactsOfRun(const char* program, const std::string& commandLine, time_t started,
                            const char* drivePath, const DiskGeometry& geometry);

// The sectors that failed a read of their own (`failures`, of `sectors`), and whether each read.
std::vector<RecordRetried> RetriedSectors(const uint8_t* failures, const bool* good,
                                          int64_t sectors);

// "2024-03-01T14:05:09Z".
std::string RecordTime(time_t when);
