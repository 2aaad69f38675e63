// info: what the header, the file length and the boot sector say about an image, the digests of
// its content, and a verdict.
#include "convert/boot_sector.h"
#include "disk/geometry.h"
#include "qivtool/image_reading.h"
#include "qivtool/json_report.h"
#include "qivtool/record_reading.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Labels are padded to 19 columns so that the values line up; a longer label would push its value
// to the right, not be cut.
void Field(const char* label, const std::string& value) {
    printf("%-19s %s\n", label, value.c_str());
}

void NumberField(const char* label, long long value) {
    printf("%-19s %lld\n", label, value);
}

// Compares the length measured at opening with the one the header count calls for, header record
// included. The difference is worded in bytes here; FindLayoutProblems words it in records.
std::string DescribeLength(const ImageSource& image) {
    const int64_t expected = ImageLengthFor(image.HeaderCount);
    if (image.Length == expected) {
        return Printed("%" PRId64 " bytes, as the header count needs", image.Length);
    }
    if (image.Length < expected) {
        return Printed("%" PRId64 " bytes, %" PRId64 " short of the %" PRId64
                       " the header count needs",
                       image.Length, expected - image.Length, expected);
    }
    return Printed("%" PRId64 " bytes, %" PRId64 " more than the %" PRId64
                   " the header count needs",
                   image.Length, image.Length - expected, expected);
}

// The problems the header count and the length show.
void FindLayoutProblems(const ImageSource& image, std::vector<std::string>& problems) {
    // An impossible count does not end the checks: the length is still held against it, so one
    // wrong header can give two problems.
    if (!IsDiskSectorCount(image.HeaderCount)) {
        problems.push_back(
            Printed("the header count %" PRId32 " is no disk's sector count", image.HeaderCount));
    }
    const int64_t expected = ImageLengthFor(image.HeaderCount);
    const int64_t sectorRecords = SectorRecordsFor(image.HeaderCount);
    if (image.Length < expected) {
        // The 1 taken off is the header record, and the division drops a record cut partway, which
        // so counts as missing. At 516 bytes a record, 1032400 bytes hold 2000 whole records, 1999
        // of them sectors; of 2880 sector records, 881 are then missing.
        const int64_t whole = image.Length / RecordSize - 1;
        problems.push_back(Printed("cut short, %" PRId64 " of %" PRId64 " sector records missing",
                                   sectorRecords - whole, sectorRecords));
    } else if (image.Length > expected) {
        problems.push_back(
            Printed("%" PRId64 " bytes behind the last record", image.Length - expected));
    }
}

// Called only when record 1 was read whole, since `boot` is parsed from its data. The checksum is
// judged first, so a bad one is named even where the early return below finds no DOS boot sector.
void FindBootProblems(const ImageSource& image, const CheckedRecord& first,
                      const BootSectorFields& boot, std::vector<std::string>& problems) {
    if (first.Status == RecordFinding::BadChecksum) {
        problems.push_back("the boot sector's record has a bad checksum");
    }
    if (FindingOfSectorSize(boot) == DiskFinding::NoBootSector) {
        // No DOS boot sector at all: the image of a disk of another system (or none), as whole
        // as its checksums say, which verify says too.
        return;
    }
    // The totals are compared only when the sector size is 512: a total counted in sectors of
    // another size would not match the header's count, and the size is the problem to name.
    if (boot.BytesPerSector != 512) {
        problems.push_back(Printed("the boot sector gives %u bytes per sector",
                                   static_cast<unsigned>(boot.BytesPerSector)));
    } else if (static_cast<int32_t>(boot.TotalSectors) != image.HeaderCount) {
        problems.push_back(Printed("the boot sector gives %" PRId32 " sectors, the header %" PRId32,
                                   static_cast<int32_t>(boot.TotalSectors), image.HeaderCount));
    }
}

// Bad checksums past the boot sector's record, which FindBootProblems names on its own.
void FindRecordProblems(const ImageScan& scan, const CheckedRecord& first,
                        std::vector<std::string>& problems) {
    // Record 1 is read even when the header count calls for no records, and the tally then leaves
    // it out. Without the test of Expected, a bad record 1 would take 1 from a tally of 0 and give
    // -1.
    const bool bootBad = first.Status == RecordFinding::BadChecksum && scan.Tally.Expected >= 1;
    const int64_t others = scan.Tally.Bad - (bootBad ? 1 : 0);
    // With 3 bad checksums, record 1 among them, this says "2 more records with bad checksums";
    // when record 1 is right, all 3 are named without "more".
    if (others > 0) {
        problems.push_back(Printed("%" PRId64 " %srecord%s", others, bootBad ? "more " : "",
                                   others == 1 ? " with a bad checksum" : "s with bad checksums"));
    }
}

// The records a rescue could not read: missing sectors, not damage.
std::string NotReadProblem(const ImageScan& scan) {
    const int64_t count = scan.Tally.NotRead;
    return count == 0 ? std::string()
                      : Printed("%" PRId64 " sector%s not read", count, count == 1 ? "" : "s");
}

// The acquisition record beside the image, and how its digests stand against the image's.
struct RecordFindings {
    // False for an image from standard input and where no record was read; the other fields then
    // say nothing. A record that is there but unusable has this true and Reading.Problem set.
    bool Present = false;
    RecordReading Reading;
    // The names of digests that match. A digest the record does not hold goes into neither list,
    // so both can be empty with a readable record.
    std::vector<std::string> Agree;
    std::vector<std::string> Differ;
};

// Leaves both lists empty when there is nothing to compare: no record, one that could not be read,
// or a header count that gives no content to digest.
void CompareRecord(const ImageScan& scan, RecordFindings& record) {
    if (!record.Present || !record.Reading.Problem.empty() || scan.Scope == DigestScope::None) {
        return;
    }
    // The members are references into `record` and `scan`, so no digest is copied; the table must
    // not outlive this call.
    const struct {
        const char* Name;
        const std::string& Recorded;
        const std::string& Computed;
    } digests[] = {{"SHA-256", record.Reading.Sha256, scan.Digests.Sha256},
                   {"SHA-1", record.Reading.Sha1, scan.Digests.Sha1},
                   {"MD5", record.Reading.Md5, scan.Digests.Md5}};
    for (const auto& digest : digests) {
        // The digests are compared as text, letter for letter. A recorded digest that the scan did
        // not compute would be set against an empty string and land in Differ, which is why
        // RunInfo asks for SHA-1 whenever a record is present.
        if (!digest.Recorded.empty()) {
            (digest.Recorded == digest.Computed ? record.Agree : record.Differ)
                .push_back(digest.Name);
        }
    }
}

// Three names come out as "SHA-256, SHA-1 and MD5", two as "SHA-256 and MD5", one as itself, and
// none as an empty string.
std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? "" : (i + 1 == names.size() ? " and " : ", ");
        text += names[i];
    }
    return text;
}

// The record's strings come from a file beside the image, so each goes through ShownText before it
// is printed. With a Problem set the other fields are not to be relied on, and the one line naming
// it is all that is shown.
void ShowRecord(const RecordFindings& record) {
    if (!record.Present) {
        return;
    }
    const RecordReading& reading = record.Reading;
    if (!reading.Problem.empty()) {
        Field("record:", ShownText(reading.Name) + ": not readable: " + ShownText(reading.Problem));
        return;
    }
    Field("record:", ShownText(reading.Name) + " (" + ShownText(reading.Program) + " " +
                         ShownText(reading.Version) + ")");
    Field("recorded:", ShownText(reading.Started) + " to " + ShownText(reading.Ended));
    std::string drive = ShownText(reading.DrivePath) + ": " + ShownText(reading.DriveKind);
    if (!reading.DriveType.empty()) {
        drive += ", drive type " + ShownText(reading.DriveType);
    }
    // An empty value means the record does not say, and the line then leaves the point out instead
    // of claiming either state.
    if (!reading.WriteProtected.empty()) {
        drive += reading.WriteProtected == "yes" ? ", write-protected" : ", not write-protected";
    }
    if (!reading.Vendor.empty() || !reading.Model.empty()) {
        drive += ", " + ShownText(reading.Vendor) + " " + ShownText(reading.Model);
    }
    if (!reading.Backing.empty()) {
        drive += ", over " + ShownText(reading.Backing);
    }
    Field("record drive:", drive);
    Field("record geometry:", ShownText(reading.Sectors) + " sectors, " +
                                  ShownText(reading.SectorsPerTrack) + " a track, " +
                                  ShownText(reading.Heads) + " heads, from " +
                                  ShownText(reading.GeometryFrom));
    // One digest that differs outweighs the ones that agree: the agreeing names are then not
    // shown.
    if (!record.Differ.empty()) {
        Field("record digests:", "DIFFER from the image's: " + Listed(record.Differ));
    } else if (!record.Agree.empty()) {
        Field("record digests:", Listed(record.Agree) + " agree with the image's");
    } else {
        Field("record digests:", "none to hold against the image's");
    }
}

// Gives one of three shapes: null without a record, a name and a problem for one that could not be
// read, or the full object with a null problem. A reader of the JSON should look at "problem"
// before the other keys.
nlohmann::json JsonOfRecord(const RecordFindings& record) {
    if (!record.Present) {
        return nullptr;
    }
    const RecordReading& reading = record.Reading;
    if (!reading.Problem.empty()) {
        return {{"name", reading.Name}, {"problem", reading.Problem}};
    }
    // The strings go in without ShownText, since the JSON library does its own escaping.
    // "digests_agree" is also false when nothing could be compared, so a mismatch is to be read
    // from "digests_differ". "whole" is true only for the exact text "yes".
    return {{"name", reading.Name},
            {"problem", nullptr},
            {"program", reading.Program},
            {"version", reading.Version},
            {"start_time", reading.Started},
            {"end_time", reading.Ended},
            {"drive",
             {{"path", reading.DrivePath},
              {"kind", reading.DriveKind},
              {"drive_type", reading.DriveType},
              {"write_protected", reading.WriteProtected},
              {"vendor", reading.Vendor},
              {"model", reading.Model},
              {"backing_file", reading.Backing}}},
            {"sectors", reading.Sectors},
            {"sectors_per_track", reading.SectorsPerTrack},
            {"heads", reading.Heads},
            {"geometry_from", reading.GeometryFrom},
            {"whole", reading.Whole == "yes"},
            {"digests", {{"sha256", reading.Sha256}, {"sha1", reading.Sha1}, {"md5", reading.Md5}}},
            {"digests_agree", record.Differ.empty() && !record.Agree.empty()},
            {"digests_differ", record.Differ}};
}

// What RunInfo gathers and both forms of output draw on, so that the text and the JSON give the
// same verdict.
struct InfoReport {
    // In the order found, which is also the order they are joined in for the verdict line.
    std::vector<std::string> Problems;
    // Record 1 was read whole, with its checksum right or wrong. It does not mean that a DOS boot
    // sector is in it.
    bool HasBoot = false;
    // All zeros until HasBoot is set, so it is to be read only after testing that.
    BootSectorFields Boot{};
    bool BootChecksumRight = false;
    std::string Verdict;      // "whole", "empty", "incomplete" or "damaged"
    bool OnlyNotRead = false; // every problem is a sector a rescue could not read
    std::string VerdictText;  // the line info shows
};

std::string JoinProblems(const std::vector<std::string>& problems) {
    std::string text;
    for (const std::string& problem : problems) {
        text += (text.empty() ? "" : "; ") + problem;
    }
    return text;
}

// Needs the full list of problems and OnlyNotRead already set. The order of the tests matters: an
// image with unread sectors has a problem in the list too, and would be called damaged if that
// test came first.
void DecideVerdict(const ImageSource& image, InfoReport& report) {
    if (report.OnlyNotRead) {
        report.Verdict = "incomplete";
        report.VerdictText = "incomplete: " + JoinProblems(report.Problems);
        return;
    }
    if (!report.Problems.empty()) {
        report.Verdict = "damaged";
        report.VerdictText = "damaged: " + JoinProblems(report.Problems);
        return;
    }
    // Reached only without problems. It comes before the "whole" wording, which would otherwise
    // praise the checksums of no records at all.
    if (SectorRecordsFor(image.HeaderCount) == 0) {
        report.Verdict = "empty";
        report.VerdictText = "empty: the header count gives no sectors";
        return;
    }
    // Null both without a boot sector and for fields that match no known format; the last line
    // then says "an unknown format".
    const char* format = report.HasBoot ? FloppyFormatNameOf(report.Boot) : nullptr;
    report.Verdict = "whole";
    if (report.HasBoot && FindingOfSectorSize(report.Boot) == DiskFinding::NoBootSector) {
        // Without a DOS boot sector the fields cannot name a format, so the sector count is used.
        // When that matches none either, the name and both parentheses turn into empty strings.
        const FloppyFormat* bySize = FloppyFormatOfCount(image.HeaderCount);
        report.VerdictText =
            Printed("whole: %" PRId32 " sectors%s%s%s, no DOS boot sector, every "
                    "checksum right",
                    image.HeaderCount, bySize != nullptr ? " (" : "",
                    bySize != nullptr ? bySize->Name : "", bySize != nullptr ? ")" : "");
        return;
    }
    report.VerdictText = Printed(
        "whole: %" PRId32 " sectors, %s%s, every checksum right", image.HeaderCount,
        format != nullptr ? format : "an unknown format", format != nullptr ? " floppy" : "");
}

void ShowBootFields(const BootSectorFields& boot) {
    // Appended, not joined with +: GCC 12 at -O3 warns falsely (-Wrestrict) on "x" + string.
    std::string oem = "\"";
    // The view carries the name's own length, so the characters need no terminating zero. The
    // quotes around it make spaces at its end visible.
    oem += ShownText(std::string_view(boot.OemName.Chars, boot.OemName.Length), true);
    oem += '"';
    Field("OEM name:", oem);
    NumberField("bytes per sector:", boot.BytesPerSector);
    // Shown as the same signed 32-bit value that FindBootProblems compares with the header count,
    // so the two lines can be held against each other.
    NumberField("total sectors:", static_cast<int32_t>(boot.TotalSectors));
    Field("media descriptor:", Printed("0x%02X", boot.MediaDescriptor));
    NumberField("sectors per track:", boot.SectorsPerTrack);
    NumberField("heads:", HeadsOf(boot));
    NumberField("FATs:", boot.FatCount);
    const char* format = FloppyFormatNameOf(boot);
    Field("format:", format != nullptr ? format : "unknown");
}

// The labels change with the scope: digests of content with bad or filled-in sectors are marked
// "(forced)", so that they are not taken for those of the disk itself.
void ShowDigests(const ImageScan& scan) {
    const RecordTally& tally = scan.Tally;
    switch (scan.Scope) {
    case DigestScope::None:
        Field("content:", "none: the header count is no disk's sector count");
        return;
    case DigestScope::Exact:
        // The byte count is that of the disk's content, without the header record or the
        // checksums, and so is smaller than the file length shown above it.
        Field("content:", Printed("%" PRId64 " sectors, %" PRId64 " bytes, every checksum right",
                                  tally.Expected, tally.Expected * RecordDataSize));
        Field("SHA-256:", scan.Digests.Sha256);
        Field("MD5:", scan.Digests.Md5);
        return;
    case DigestScope::Forced:
        // Records cut short and records not read are counted with the missing ones, since none of
        // them has whole data to give.
        Field("content:", Printed("as extract --force writes it: %" PRId64
                                  " with bad checksums as stored, %" PRId64 " missing as zeros",
                                  tally.Bad, tally.CutShort + tally.Missing + tally.NotRead));
        Field("SHA-256 (forced):", scan.Digests.Sha256);
        Field("MD5 (forced):", scan.Digests.Md5);
        return;
    }
}

void ShowText(const ImageSource& image, const CheckedRecord& first, const ImageScan& scan,
              const InfoReport& report, const RecordFindings& record) {
    Field("image:", ShownName(image.Name));
    NumberField("header count:", image.HeaderCount);
    Field("file length:", DescribeLength(image));
    // Tested before HasBoot, which is false for an unread record as well: the next branch would
    // wrongly say that the file ends there.
    if (first.Status == RecordFinding::NotRead) {
        Field("boot sector:", "record 1, not read");
    } else if (!report.HasBoot) {
        Field("boot sector:", "none, the file ends before record 1 is complete");
    } else {
        // HasBoot is set only for Good and BadChecksum, so anything but Good here is a wrong
        // checksum.
        Field("boot sector:", first.Status == RecordFinding::Good ? "record 1, checksum right"
                                                                  : "record 1, checksum WRONG");
        ShowBootFields(report.Boot);
    }
    ShowDigests(scan);
    ShowRecord(record);
    Field("verdict:", report.VerdictText);
}

void ShowJson(const ImageSource& image, const ImageScan& scan, const InfoReport& report,
              const RecordFindings& record) {
    nlohmann::json document = JsonOfImage(image, scan);
    // Null when record 1 was not read whole, so the key is there in either case. The null is
    // spelled as a json value to give both arms of the conditional one type.
    document["boot_sector"] = report.HasBoot
                                  ? JsonOfBootSector(report.Boot, report.BootChecksumRight)
                                  : nlohmann::json(nullptr);
    document["problems"] = report.Problems;
    document["verdict"] = report.Verdict;
    document["verdict_text"] = report.VerdictText;
    document["record"] = JsonOfRecord(record);
    WriteJson(document);
}

} // namespace

// Opens the image, reads the record beside it, scans, then gathers the problems and decides the
// verdict before anything is printed. A failed opening or scan returns 1 with nothing on standard
// output, in JSON mode too. Otherwise the report is printed whatever the verdict, and only "whole"
// returns 0.
int RunInfo(const char* imageName, bool json) {
    ImageSource image;
    if (!OpenImageSource(imageName, image)) {
        return 1;
    }
    // Record 1's boot sector tells what the count should be.
    CheckedRecord first;
    RecordFinding status = RecordFinding::Missing;
    ImageScan scan;
    // An image from standard input has no record beside it.
    RecordFindings record;
    // The test for "-" comes first, so that no record is looked for beside a name that stands for
    // standard input.
    record.Present = strcmp(imageName, "-") != 0 && ReadRecordOf(image.Name, record.Reading);
    // SHA-1 only where the record holds one to hold against.
    const ScanDigests digests = record.Present ? ScanDigests::FixityAndSha1 : ScanDigests::Fixity;
    if (!ScanImageAndItsBootRecord(image, first, status, scan, digests)) {
        return 1;
    }
    // Has to follow the scan, which computes the digests, and come before Differ is turned into a
    // problem below.
    CompareRecord(scan, record);

    InfoReport report;
    FindLayoutProblems(image, report.Problems);
    // A bad checksum does not keep the boot sector from being parsed: its fields are still shown,
    // with the checksum marked as wrong. In other states there is no whole data to parse.
    if (status == RecordFinding::Good || status == RecordFinding::BadChecksum) {
        report.HasBoot = true;
        report.Boot = ParseBootSector(first.Record.Data);
        report.BootChecksumRight = status == RecordFinding::Good;
        FindBootProblems(image, first, report.Boot, report.Problems);
    }
    FindRecordProblems(scan, first, report.Problems);
    if (!record.Differ.empty()) {
        report.Problems.push_back("the acquisition record's " + Listed(record.Differ) +
                                  " differ from the image's: it changed since it was made");
    }
    const std::string notRead = NotReadProblem(scan);
    // Has to be settled before the unread sectors join the list: afterwards Problems would no
    // longer be empty and the verdict could never be "incomplete". With 5 sectors unread and a bad
    // checksum elsewhere it is false, and the verdict is "damaged" with both named.
    report.OnlyNotRead = !notRead.empty() && report.Problems.empty();
    if (!notRead.empty()) {
        report.Problems.push_back(notRead);
    }
    DecideVerdict(image, report);

    if (json) {
        ShowJson(image, scan, report, record);
    } else {
        ShowText(image, first, scan, report, record);
    }
    // An empty image has no problem of its own, and no disk either: it is no success.
    return report.Verdict == "whole" ? 0 : 1;
}
