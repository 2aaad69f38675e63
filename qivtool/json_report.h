#pragma once
// The pieces of the --json reports, one document on standard output for archive pipelines. The
// key names are part of qivtool's interface (listed in qivtool(1)): add keys, never rename them.
#include "disk/boot.h"
#include "image/image_scan.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>

// {"kind": "bad_checksum" | "cut_short" | "missing", "record", "sector", ...}
nlohmann::json JsonOfFault(const RecordFault& fault);

// {"scope": "exact" | "forced", "sha256", "md5"}, or null when there are no digests.
nlohmann::json JsonOfDigests(const ImageScan& scan);

// The facts verify gives about one image: counts, lengths, faults, digests and the verdict.
nlohmann::json JsonOfImage(const ImageSource& image, const ImageScan& scan);

// The boot sector's parameters as info shows them.
nlohmann::json JsonOfBootSector(const BootSectorFields& boot, bool checksumRight);

// One document and a line end on standard output; bytes of names that are not UTF-8 become
// U+FFFD. False when standard output failed (the caller's final flush reports it).
bool WriteJson(const nlohmann::json& document);
// The same, with the top-level `key` (an empty array in `document`) holding `count` elements
// made and written one at a time: the document as it would be with them all, without ever
// holding them all.
bool WriteJsonWithArray(const nlohmann::json& document, const char* key, size_t count,
                        const std::function<nlohmann::json(size_t)>& element);
