#pragma once
// An acquisition record read back (IMAGE.dfxml beside an image), for info to show when the image
// was made, from which drive, and whether its digests still agree with the image.
#include <cstdint>
#include <string>

struct RecordReading {
    std::string Name;    // the record's file
    std::string Problem; // why it could not be read; empty when it was
    std::string Program;
    std::string Version;
    std::string Started;
    std::string Ended;
    std::string DrivePath;
    std::string DriveKind;
    std::string DriveType;      // the floppy driver's, when it gave one
    std::string WriteProtected; // "yes", "no", or empty when not known
    std::string Vendor;
    std::string Model;
    std::string Backing;
    std::string Sectors;
    std::string SectorsPerTrack;
    std::string Heads;
    std::string GeometryFrom;
    std::string Whole; // "yes" or "no"
    std::string Md5;
    std::string Sha1;
    std::string Sha256;
    int64_t Files = 0;
};

// The record beside `imageName`, when there is one: false when there is none at all; true with
// Problem set when it is there but no record this program can read (not well-formed, too large,
// another document).
bool ReadRecordOf(const std::string& imageName, RecordReading& record);
