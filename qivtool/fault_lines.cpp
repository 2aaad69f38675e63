/*
 * Puts the findings of an image scan into lines of text. PrintScanListing gives the order: a
 * header count that fits no disk, then the faults as the scan stored them, then bytes beyond the
 * length the header calls for. The caller's prefix starts each line, so one listing can stand
 * alone or under a name. DescribeDigests words the checksums separately and prints nothing.
 */
#include "qivtool/fault_lines.h"

#include <cinttypes>

// Records are numbered one above their sectors, so record 19 is shown as sector 18. The checksums
// are cast to unsigned because the hexadecimal format expects that type.
void PrintFaultLine(FILE* out, const std::string& prefix, const RecordFault& fault) {
    const char* lead = prefix.c_str();
    switch (fault.Status) {
    case RecordFinding::BadChecksum:
        fprintf(out,
                "%srecord %" PRId64 " (sector %" PRId64 "): bad checksum: stored 0x%08" PRIX32
                ", computed 0x%08" PRIX32 "\n",
                lead, fault.Number, fault.Number - 1, static_cast<uint32_t>(fault.Stored),
                static_cast<uint32_t>(fault.Computed));
        break;
    case RecordFinding::NotRead:
        fprintf(out, "%srecord %" PRId64 " (sector %" PRId64 "): not read\n", lead, fault.Number,
                fault.Number - 1);
        break;
    case RecordFinding::CutShort:
        fprintf(out, "%srecord %" PRId64 " (sector %" PRId64 "): cut short: %d of %d bytes\n", lead,
                fault.Number, fault.Number - 1, fault.Present, RecordSize);
        break;
    case RecordFinding::Missing:
        // A run of missing records takes one line: Number 19 with LastNumber 36 prints records 19
        // to 36, sectors 18 to 35.
        if (fault.Number == fault.LastNumber) {
            fprintf(out, "%srecord %" PRId64 " (sector %" PRId64 "): missing\n", lead, fault.Number,
                    fault.Number - 1);
        } else {
            fprintf(out,
                    "%srecords %" PRId64 " to %" PRId64 " (sectors %" PRId64 " to %" PRId64
                    "): missing\n",
                    lead, fault.Number, fault.LastNumber, fault.Number - 1, fault.LastNumber - 1);
        }
        break;
    // These two findings print nothing; they are listed so that the switch names them openly.
    case RecordFinding::ReadFailed:
    case RecordFinding::Good:
        break;
    }
}

void PrintScanListing(FILE* out, const std::string& prefix, const ImageSource& image,
                      const ImageScan& scan) {
    // An odd count does not end the listing: the faults and the length are still reported after
    // it.
    if (!IsDiskSectorCount(image.HeaderCount)) {
        fprintf(out,
                "%sheader: count %" PRId32 " is no disk's sector count (%" PRId32 " to %" PRId32
                ")\n",
                prefix.c_str(), image.HeaderCount, LowestHeaderCount, HighestHeaderCount);
    }
    for (const RecordFault& fault : scan.Faults) {
        PrintFaultLine(out, prefix, fault);
    }
    const int64_t expectedLength = ImageLengthFor(image.HeaderCount);
    // Only surplus bytes are reported here; an image shorter than expected gets no length line.
    if (image.Length > expectedLength) {
        fprintf(out,
                "%slength: %" PRId64 " bytes, %" PRId64 " more than the %" PRId64
                " that the header count needs\n",
                prefix.c_str(), image.Length, image.Length - expectedLength, expectedLength);
    }
}

std::string DescribeDigests(const ImageScan& scan) {
    if (scan.Scope == DigestScope::None) {
        return std::string();
    }
    const std::string digests = "SHA-256 " + scan.Digests.Sha256 + ", MD5 " + scan.Digests.Md5;
    // The bare digests are given only for an Exact scope. Otherwise the lead-in says they belong
    // to the output of a forced extract, where missing or cut short records are written as zeros.
    return scan.Scope == DigestScope::Exact ? digests : "as extract --force writes it: " + digests;
}
