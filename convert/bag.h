#pragma once
// The pieces of a BagIt bag (RFC 8493) a box of images is kept in: the texts of bagit.txt,
// bag-info.txt and a payload manifest, and the reading of a manifest in sha256sum's form, which is
// BagIt's. Pure functions over plain values: the files are written by whoever makes the bag.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// "BagIt-Version: 1.0" and "Tag-File-Character-Encoding: UTF-8", a line each.
std::string BagitText();

struct BagInfo {
    time_t BaggingDate = 0; // its date (UTC) is the Bagging-Date
    uint64_t PayloadBytes = 0;
    uint64_t PayloadFiles = 0;
    std::string SoftwareAgent; // "qivtool 1.0.0"
};

// "Bagging-Date: 2024-03-01", "Payload-Oxum: BYTES.FILES", "Bag-Software-Agent: ...".
std::string BagInfoText(const BagInfo& info);

struct ManifestEntry {
    std::string Digest; // lower-case hex
    std::string Path;   // relative to the bag's folder, "data/..." with '/' between names
};

// The path as a manifest line holds it: CR, LF and '%' percent-encoded (%0D, %0A, %25).
std::string BagEncodedPath(std::string_view path);

// One line "DIGEST  PATH" an entry, in the order given.
std::string ManifestText(const std::vector<ManifestEntry>& entries);

struct ManifestReading {
    std::vector<ManifestEntry> Entries;
    size_t BadLine = 0;  // the first line that is no entry, counted from 1; 0 when none is
    std::string Problem; // what is wrong with it
};

// A manifest in sha256sum's form (BagIt's): "DIGEST", one or more blanks, an optional '*'
// (sha256sum's binary mark), then the path, percent-decoded as BagIt encodes it; or, on a line that
// begins with a backslash, the path as sha256sum escapes a name with a backslash or a line end in
// it ("\\", "\n", "\r"). `digestLength` hex digits a digest (64 for SHA-256). Blank lines are
// passed over. False when a line is no entry.
bool ReadManifest(std::string_view text, size_t digestLength, ManifestReading& reading);
