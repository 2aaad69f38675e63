// The text of a scan: its fault lines, its summary and its digests.
#include "qivtool/fault_lines.h"

#include "qivtool/shown_text.h"

#include <cinttypes>

namespace {

// "record 5 (sector 4)", or "records 5 to 9 (sectors 4 to 8)" for a run.
std::string RecordsOf(const RecordFault& fault) {
    // A record's sector number is one less than its record number, which holds for both ends of a
    // run.
    if (fault.Number == fault.LastNumber) {
        return Printed("record %" PRId64 " (sector %" PRId64 ")", fault.Number, fault.Number - 1);
    }
    return Printed("records %" PRId64 " to %" PRId64 " (sectors %" PRId64 " to %" PRId64 ")",
                   fault.Number, fault.LastNumber, fault.Number - 1, fault.LastNumber - 1);
}

} // namespace

// A run of records 5 to 7 takes in record 8 but not 9, since the next number has to follow
// LastNumber directly. Cut-short and missing records are not joined here; a missing fault that
// spans several records already has its LastNumber set.
bool ExtendsRun(const RecordFault& run, const RecordFault& next) {
    const bool runOfOneKind =
        run.Status == RecordFinding::BadChecksum || run.Status == RecordFinding::NotRead;
    return runOfOneKind && next.Status == run.Status && next.Number == run.LastNumber + 1;
}

// Each line ends in its own newline, so callers join lines without adding one.
std::string FaultLine(const std::string& prefix, const RecordFault& fault) {
    const std::string records = prefix + RecordsOf(fault);
    switch (fault.Status) {
    case RecordFinding::BadChecksum:
        // A joined run still holds the Stored and Computed values of its first record alone, so
        // they are left out rather than shown as if they held for the whole run.
        if (fault.Number != fault.LastNumber) {
            return records + ": bad checksums\n";
        }
        return records +
               Printed(": bad checksum: stored 0x%08" PRIX32 ", computed 0x%08" PRIX32 "\n",
                       static_cast<uint32_t>(fault.Stored), static_cast<uint32_t>(fault.Computed));
    case RecordFinding::NotRead:
        return records + ": not read\n";
    case RecordFinding::CutShort:
        return records + Printed(": cut short: %d of %d bytes\n", fault.Present, RecordSize);
    case RecordFinding::Missing:
        return records + ": missing\n";
    // These two give an empty string, so in a listing they add no line, not even the prefix.
    case RecordFinding::ReadFailed:
    case RecordFinding::Good:
        break;
    }
    return std::string();
}

void PrintFaultLine(FILE* out, const std::string& prefix, const RecordFault& fault) {
    fputs(FaultLine(prefix, fault).c_str(), out);
}

std::string ScanListing(const std::string& prefix, const ImageSource& image,
                        const ImageScan& scan) {
    std::string listing;
    if (!IsDiskSectorCount(image.HeaderCount)) {
        listing += prefix + Printed("header: count %" PRId32 " is no disk's sector count (%" PRId32
                                    " to %" PRId32 ")\n",
                                    image.HeaderCount, LowestHeaderCount, HighestHeaderCount);
    }
    for (size_t i = 0; i < scan.Faults.size(); ++i) {
        // Works on a copy, so that widening the run leaves the scan's own faults as they were.
        RecordFault run = scan.Faults[i];
        // The inner loop moves `i` along, so faults already joined are not listed again. Unread
        // records 5, 6, 7 and 9 give two lines, one for 5 to 7 and one for 9. Taking the next
        // fault's LastNumber keeps its whole span if it covers several records.
        while (i + 1 < scan.Faults.size() && ExtendsRun(run, scan.Faults[i + 1])) {
            run.LastNumber = scan.Faults[++i].LastNumber;
        }
        listing += FaultLine(prefix, run);
    }
    const int64_t expectedLength = ImageLengthFor(image.HeaderCount);
    // Only extra length is reported here; a file that ends too early shows up as cut-short or
    // missing records. Where 372036 bytes are expected, 372040 gives "4 more".
    if (image.Length > expectedLength) {
        listing += prefix + Printed("length: %" PRId64 " bytes, %" PRId64 " more than the %" PRId64
                                    " that the header count needs\n",
                                    image.Length, image.Length - expectedLength, expectedLength);
    }
    return listing;
}

void PrintScanListing(FILE* out, const std::string& prefix, const ImageSource& image,
                      const ImageScan& scan) {
    fputs(ScanListing(prefix, image, scan).c_str(), out);
}

std::string DescribeDigests(const ImageScan& scan) {
    if (scan.Scope == DigestScope::None) {
        return std::string();
    }
    const std::string digests = "SHA-256 " + scan.Digests.Sha256 + ", MD5 " + scan.Digests.Md5;
    // A scope other than Exact gets the lead-in, so that its digests are not taken for those of
    // the disk itself.
    return scan.Scope == DigestScope::Exact ? digests : "as extract --force writes it: " + digests;
}

std::string DescribeImage(const ImageSource& image, const RecordTally& tally) {
    char part[96];
    // Without a valid sector count the tallies and the length have nothing to be measured against,
    // so the line stops here.
    if (!IsDiskSectorCount(image.HeaderCount)) {
        snprintf(part, sizeof part, "header count %" PRId32 " is no disk's sector count",
                 image.HeaderCount);
        return part;
    }
    snprintf(part, sizeof part, "%" PRId32 " sectors", image.HeaderCount);
    std::string text = part;
    if (ImageIsWhole(image, tally)) {
        snprintf(part, sizeof part, ", every checksum right, %" PRId64 " bytes", image.Length);
        return text + part;
    }
    // Counts only, each kind once, so that the line keeps within 80 columns whatever the image
    // holds: each record, and by how much the length is off, is on a line of its own above it.
    const char* separator = "; ";
    // The first part added follows "; " and later ones ", ". The shared `part` buffer is copied
    // into `text` before its next use.
    const auto add = [&](int64_t count, const char* what) {
        if (count > 0) {
            snprintf(part, sizeof part, "%s%" PRId64 " %s", separator, count, what);
            text += part;
            separator = ", ";
        }
    };
    if (IsHeaderOnlyCount(image.HeaderCount)) {
        text += separator;
        text += "the header alone";
        separator = ", ";
    }
    add(tally.Bad, "bad");
    add(tally.NotRead, "not read");
    // A record cut short counts as missing: 1 cut short and 2 missing read "3 missing".
    add(tally.CutShort + tally.Missing, "missing");
    if (image.Length > ImageLengthFor(image.HeaderCount)) {
        text += separator;
        text += "too long";
    }
    return text;
}
