// The parts of the --json reports, and the one way a document goes onto standard output.
#include "qivtool/json_report.h"

#include "disk/geometry.h"
#include "image/record_check.h"
#include "platform/unseen_characters.h"
#include "qivtool/fault_lines.h"
#include "qivtool/shown_text.h"

#include <cstdio>
#include <string>

using nlohmann::json;

// Turns scan results and boot sector fields into JSON values, and prints finished documents on
// standard output. JsonOfImage gathers the report of one image, taking its list entries from
// JsonOfFault and its hashes from JsonOfDigests. These builders write nothing; output is left to
// WriteJson, which prints a document whole, and WriteJsonWithArray, which fills one array piece by
// piece and falls back on WriteJson when there is nothing to fill. Both writers return false on a
// failed write and do not flush.
json JsonOfFault(const RecordFault& fault) {
    json entry = {{"record", fault.Number}, {"sector", fault.Number - 1}};
    switch (fault.Status) {
    case RecordFinding::BadChecksum:
        entry["kind"] = "bad_checksum";
        entry["stored"] = static_cast<uint32_t>(fault.Stored);
        entry["computed"] = static_cast<uint32_t>(fault.Computed);
        break;
    case RecordFinding::NotRead:
        entry["kind"] = "not_read";
        break;
    case RecordFinding::CutShort:
        entry["kind"] = "cut_short";
        entry["bytes_present"] = fault.Present;
        break;
    case RecordFinding::Missing:
        entry["kind"] = "missing";
        entry["last_record"] = fault.LastNumber;
        entry["last_sector"] = fault.LastNumber - 1;
        // Both ends belong to the gap: records 5 to 7 give 7 - 5 + 1 = 3.
        entry["count"] = fault.LastNumber - fault.Number + 1;
        break;
    case RecordFinding::Good:
    case RecordFinding::ReadFailed:
        break;
    }
    return entry;
}

json JsonOfDigests(const ImageScan& scan) {
    if (scan.Scope == DigestScope::None) {
        return nullptr;
    }
    // Any scope other than None and Exact is reported as "forced".
    return {{"scope", scan.Scope == DigestScope::Exact ? "exact" : "forced"},
            {"sha256", scan.Digests.Sha256},
            {"md5", scan.Digests.Md5}};
}

json JsonOfImage(const ImageSource& image, const ImageScan& scan) {
    // Made an array from the start, since a default json value is null and an image without faults
    // would then show null instead of [].
    json faults = json::array();
    for (const RecordFault& fault : scan.Faults) {
        faults.push_back(JsonOfFault(fault));
    }
    const RecordTally& tally = scan.Tally;
    return {{"image", ReportedName(image.Name)},
            {"header_count", image.HeaderCount},
            {"disk_sector_count", IsDiskSectorCount(image.HeaderCount)},
            {"sectors", tally.Expected},
            {"file_length", image.Length},
            {"expected_length", ImageLengthFor(image.HeaderCount)},
            {"records",
             {{"good", tally.Good},
              {"bad_checksum", tally.Bad},
              {"not_read", tally.NotRead},
              {"cut_short", tally.CutShort},
              {"missing", tally.Missing}}},
            {"faults", faults},
            {"digests", JsonOfDigests(scan)},
            {"whole", ImageIsWhole(image, tally)},
            {"summary", DescribeImage(image, tally)}};
}

json JsonOfBootSector(const BootSectorFields& boot, bool checksumRight) {
    // Null when no format name is found; it must become a JSON null below, as a string cannot be
    // built from a null pointer.
    const char* format = FloppyFormatNameOf(boot);
    return {{"checksum_right", checksumRight},
            {"oem_name", ShownText(std::string_view(boot.OemName.Chars, boot.OemName.Length))},
            {"bytes_per_sector", boot.BytesPerSector},
            {"total_sectors", static_cast<int32_t>(boot.TotalSectors)},
            {"media_descriptor", boot.MediaDescriptor},
            {"sectors_per_track", boot.SectorsPerTrack},
            {"heads", HeadsOf(boot)},
            {"fats", boot.FatCount},
            {"format", format != nullptr ? json(format) : json(nullptr)}};
}

namespace {

// The document with every unseen character written as its \uXXXX escape: the same JSON to a
// reader, and nothing that reorders or hides the text on a terminal. Such a character stands only
// inside a string, where the escape means it.
std::string WithUnseenEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The dump's UTF-8 is valid; every unseen character takes two or three bytes.
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        uint32_t codePoint = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t k = 1; k < length && i + k < text.size(); ++k) {
            codePoint = codePoint << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        // Single bytes pass unchanged, among them the line ends of the layout.
        if (length > 1 && IsUnseenCharacter(codePoint)) {
            char escape[12];
            snprintf(escape, sizeof escape, "\\u%04X", codePoint);
            out += escape;
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

} // namespace

bool WriteJson(const json& document) {
    // The replace handler matters twice: the default one throws on invalid UTF-8, and the escaping
    // steps through the text by lead bytes.
    const std::string text =
        WithUnseenEscaped(document.dump(2, ' ', false, json::error_handler_t::replace));
    return fputs(text.c_str(), stdout) >= 0 && fputc('\n', stdout) != EOF;
}

// Cuts the dumped text at the key's empty array and writes the elements into the gap. Calls
// element with 0, 1 and so on in order, and stops calling it once a write fails.
bool WriteJsonWithArray(const json& document, const char* key, size_t count,
                        const std::function<json(size_t)>& element) {
    if (count == 0) {
        return WriteJson(document);
    }
    const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace);
    // A key in the text is the only place where a quote stands unescaped before a colon.
    const std::string empty = "\n  \"" + std::string(key) + "\": []";
    // The line end and exactly two spaces match only a top-level key, as nested ones are indented
    // deeper. Without a match the document goes out as it stands and element is never called.
    const size_t at = text.find(empty);
    if (at == std::string::npos) {
        return WriteJson(document);
    }
    // With {"faults": []} dumped, the match is at 1 and 15 long, so open is 15; the 14 bytes
    // before "[" are written, then "[" again with a line end.
    const size_t open = at + empty.size() - 1; // the "]"
    bool written =
        fwrite(text.data(), 1, open - 1, stdout) == open - 1 && fputs("[\n", stdout) >= 0;
    for (size_t index = 0; index < count && written; ++index) {
        const std::string item = element(index).dump(2, ' ', false, json::error_handler_t::replace);
        std::string indented = "    ";
        for (const char c : item) {
            indented += c;
            // Line ends inside strings are escaped by dump, so only layout lines are indented
            // here.
            if (c == '\n') {
                indented += "    ";
            }
        }
        // The last element gets no comma, and two spaces to place the "]" that begins the rest.
        indented += index + 1 < count ? ",\n" : "\n  ";
        written = fwrite(indented.data(), 1, indented.size(), stdout) == indented.size();
    }
    const std::string rest = text.substr(open);
    return written && fputs(rest.c_str(), stdout) >= 0 && fputc('\n', stdout) != EOF;
}
