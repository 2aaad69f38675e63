// The DFXML text of an acquisition record from its facts (acquisition_record.h).
#include "convert/acquisition_record.h"

#include "convert/xml_text.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace {

// Gives the escaped text as a value, so that Drive and Source can put it in the middle of a
// concatenation, where AppendXmlText works on a string that it is handed.
std::string Escaped(std::string_view text) {
    std::string out;
    AppendXmlText(out, text);
    return out;
}

// <name>text</name> on a line of its own, `indent` blanks in.
void Element(std::string& out, int indent, const char* name, std::string_view text,
             bool escaped = false) {
    out.append(static_cast<size_t>(indent), ' ');
    out += '<';
    out += name;
    out += '>';
    // The name goes out as it stands, so it must be a valid XML name; the text goes through
    // AppendXmlText. The `escaped` flag is passed on for a text that carries escapes of its own
    // already: the file paths and the volume label are written with it.
    AppendXmlText(out, text, escaped);
    out += "</";
    out += name;
    out += ">\n";
}

// Decimal digits and a minus sign need no escaping, but going through Element keeps a single place
// that lays out a line.
void Number(std::string& out, int indent, const char* name, int64_t value) {
    Element(out, indent, name, std::to_string(value));
}

// FAT's times are local times of no known zone: written as they stand, without one, as fiwalk
// writes them when the zone is UTC.
void FatTime(std::string& out, int indent, const char* name, const FatDateTime& when,
             bool dateOnly) {
    // A time that is not valid leaves its element out altogether, so a reader sees no time rather
    // than a made-up one.
    if (!when.Valid) {
        return;
    }
    char text[40];
    // A date alone keeps the full form with a time of midnight: an access date of 1 March 2024
    // becomes 2024-03-01T00:00:00. The prec attribute below then says how much of it counts.
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", when.Year, when.Month, when.Day,
             dateOnly ? 0 : when.Hour, dateOnly ? 0 : when.Minute, dateOnly ? 0 : when.Second);
    out.append(static_cast<size_t>(indent), ' ');
    out += "<";
    out += name;
    // The precision is in seconds: 86400 is a whole day, for a date alone, and 2 is the step in
    // which FAT keeps its modification times.
    out += dateOnly ? " prec=\"86400\">" : " prec=\"2\">";
    out += text;
    out += "</";
    out += name;
    out += ">\n";
}

// Writes one byte_run a line, in the order given. With `inFile` a run also tells where in the file
// its bytes belong; the disk's own runs have no such offset and go out with the image offset and
// the length alone.
void Runs(std::string& out, int indent, const std::vector<RecordRun>& runs, bool inFile) {
    for (const RecordRun& run : runs) {
        out.append(static_cast<size_t>(indent), ' ');
        // Large enough for the longer form: 61 characters of fixed text and four 64-bit numbers of
        // at most 20 characters each make 141, and the terminating zero 142.
        char text[160];
        if (inFile) {
            // ImageOffset is written twice on purpose: Volume puts the file system at offset 0 of
            // the image, so an offset in the one is the same offset in the other. A volume that
            // began further in would need two different values here.
            snprintf(text, sizeof text,
                     "<byte_run file_offset='%" PRId64 "' fs_offset='%" PRId64
                     "' img_offset='%" PRId64 "' len='%" PRId64 "'/>\n",
                     run.FileOffset, run.ImageOffset, run.ImageOffset, run.Length);
        } else {
            snprintf(text, sizeof text, "<byte_run img_offset='%" PRId64 "' len='%" PRId64 "'/>\n",
                     run.ImageOffset, run.Length);
        }
        out += text;
    }
}

// An empty value means that there is no digest to give, and no element is written for it, so an
// empty hashdigest never stands in the record.
void Digest(std::string& out, int indent, const char* type, const std::string& value) {
    if (value.empty()) {
        return;
    }
    out.append(static_cast<size_t>(indent), ' ');
    out += "<hashdigest type='";
    out += type;
    out += "'>";
    AppendXmlText(out, value);
    out += "</hashdigest>\n";
}

// Path and kind are always written. The other attributes appear only when the fact is known: an
// empty text or a negative number marks an unknown one. All of them belong to one element, so the
// closing "/>" has to come after the last.
void Drive(std::string& out, const AcquisitionFacts& facts) {
    const DriveIdentity& drive = facts.Drive;
    out += "    <qiv:drive path='" + Escaped(facts.DrivePath) + "' kind='" +
           DriveKindName(drive.Kind) + "'";
    if (drive.FloppyType[0] != '\0') {
        out += " drive_type='" + Escaped(drive.FloppyType) + "'";
    }
    // Three states: negative is unknown and leaves the attribute out, 0 is "no" and anything above
    // is "yes".
    if (drive.WriteProtected >= 0) {
        out += drive.WriteProtected != 0 ? " write_protected='yes'" : " write_protected='no'";
    }
    if (drive.Vendor[0] != '\0') {
        out += " vendor='" + Escaped(drive.Vendor) + "'";
    }
    if (drive.Model[0] != '\0') {
        out += " model='" + Escaped(drive.Model) + "'";
    }
    if (drive.Backing[0] != '\0') {
        out += " backing_file='" + Escaped(drive.Backing) + "'";
    }
    if (drive.Bytes >= 0) {
        out += " bytes='" + std::to_string(drive.Bytes) + "'";
    }
    out += "/>\n";
}

void Source(std::string& out, const AcquisitionFacts& facts) {
    out += "  <source>\n";
    Element(out, 4, "image_filename", facts.ImageName);
    // Sectors is a 64-bit count, so the product is computed in 64 bits: 2880 sectors give 1474560
    // bytes.
    Number(out, 4, "image_size", facts.Sectors * 512);
    Number(out, 4, "sectorsize", 512);
    Drive(out, facts);
    out += "    <qiv:geometry sectors='" + std::to_string(facts.Sectors) + "' sectors_per_track='" +
           std::to_string(facts.SectorsPerTrack) + "' heads='" + std::to_string(facts.Heads) +
           "' from='" + Escaped(facts.GeometryFrom) + "'/>\n";
    // What a DFXML reader takes as the acquired data; what was not read beside it.
    out += "    <byte_runs>\n";
    Runs(out, 6, facts.Read, false);
    out += "    </byte_runs>\n";
    out += "    <qiv:not_read>\n";
    Runs(out, 6, facts.NotRead, false);
    out += "    </qiv:not_read>\n";
    out += "    <qiv:retried>\n";
    // A sector is listed here whether or not it was read in the end; one that never was also lies
    // in a run of not_read above.
    for (const RecordRetried& retried : facts.Retried) {
        out += "      <qiv:sector number='" + std::to_string(retried.Sector) + "' failures='" +
               std::to_string(retried.Failures) + "' read='" + (retried.Read ? "yes" : "no") +
               "'/>\n";
    }
    out += "    </qiv:retried>\n";
    // Of the disk as the image holds it: with sectors not read, zeros in their place.
    Element(out, 4, "qiv:whole", facts.Whole ? "yes" : "no");
    Digest(out, 4, "md5", facts.Digests.Md5);
    Digest(out, 4, "sha1", facts.Digests.Sha1);
    Digest(out, 4, "sha256", facts.Digests.Sha256);
    out += "  </source>\n";
}

// Writes the losses of one file by their cause, with the total first. A file that lost nothing
// gets no element, so the mere presence of qiv:hit marks a damaged file.
void Lost(std::string& out, const FatLoss& lost) {
    const uint32_t count = FatLostSectors(lost);
    if (count == 0) {
        return;
    }
    char text[200];
    snprintf(text, sizeof text,
             "      <qiv:hit sectors='%u' missing='%u' not_read='%u' damaged='%u' "
             "unreachable='%u'/>\n",
             count, lost.Missing, lost.NotRead, lost.Damaged, lost.Unreachable);
    out += text;
}

void File(std::string& out, const RecordFile& file) {
    out += "    <fileobject>\n";
    Element(out, 6, "filename", file.Path, true);
    Element(out, 6, "name_type", file.Folder ? "d" : "r");
    Number(out, 6, "filesize", file.Size);
    // Each entry is written as allocated; the record has no other value for it.
    Element(out, 6, "alloc", "1");
    // The same distinction as name_type, in numbers: 2 for a directory, 1 for a regular file.
    Element(out, 6, "meta_type", file.Folder ? "2" : "1");
    FatTime(out, 6, "mtime", file.Modified, false);
    FatTime(out, 6, "atime", file.Accessed, true);
    FatTime(out, 6, "crtime", file.Created, false);
    // A file without any runs, such as an empty one, gets no byte_runs element instead of an empty
    // one.
    if (!file.Runs.empty()) {
        out += "      <byte_runs>\n";
        Runs(out, 8, file.Runs, true);
        out += "      </byte_runs>\n";
    }
    Digest(out, 6, "md5", file.Md5);
    Digest(out, 6, "sha1", file.Sha1);
    Lost(out, file.Lost);
    out += "    </fileobject>\n";
}

// Without a FAT file system the reason takes the place of the whole volume element, so the
// document stays complete and still says why it lists no files.
void Volume(std::string& out, const AcquisitionFacts& facts) {
    if (!facts.HasFat) {
        Element(out, 2, "qiv:no_file_system", facts.NoFatReason);
        return;
    }
    // The file system begins with the first sector of the image; Runs relies on this when it gives
    // fs_offset and img_offset the same value.
    out += "  <volume offset='0'>\n";
    Number(out, 4, "partition_offset", 0);
    Number(out, 4, "sector_size", 512);
    Number(out, 4, "block_size", facts.ClusterBytes);
    Element(out, 4, "ftype_str", facts.Fat == FatType::Fat12 ? "fat12" : "fat16");
    Number(out, 4, "block_count", facts.Sectors);
    if (facts.HasLabel) {
        Element(out, 4, "qiv:label", facts.Label, true);
    }
    for (const RecordFile& file : facts.Files) {
        File(out, file);
    }
    out += "  </volume>\n";
}

} // namespace

// The text starts out empty and stays so when gmtime_r cannot represent the time, which gives an
// empty element in the record. The result is UTC, hence the Z: a time of 0 gives
// 1970-01-01T00:00:00Z.
std::string RecordTime(time_t when) {
    struct tm parts;
    char text[40] = "";
    if (gmtime_r(&when, &parts) != nullptr) {
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    }
    return text;
}

std::string GeometryFromText(const DiskGeometry& geometry) {
    switch (geometry.Source) {
    case GeometrySource::BootSector:
        return "the boot sector";
    case GeometrySource::FloppyFormat:
        // A format source without a format attached reads "the ? floppy format" instead of
        // following a null pointer.
        return std::string("the ") + (geometry.Format != nullptr ? geometry.Format->Name : "?") +
               " floppy format";
    case GeometrySource::Assumed:
        break;
    }
    return "assumed: a 1.44M floppy's";
}

AcquisitionFacts FactsOfRun(const char* program, const std::string& commandLine, time_t started,
                            const char* drivePath, const DiskGeometry& geometry) {
    AcquisitionFacts facts;
    facts.Program = program;
    facts.CommandLine = commandLine;
    facts.Started = started;
    // The end is the moment of this call, so a copy must call it after its reading is over and
    // before work that should not count as part of the run.
    facts.Ended = time(nullptr);
    facts.DrivePath = drivePath;
    facts.SectorsPerTrack = geometry.SectorsPerTrack;
    facts.Heads = geometry.Heads;
    facts.GeometryFrom = GeometryFromText(geometry);
    return facts;
}

// Both arrays are indexed by sector number and must hold at least `sectors` entries. A null `good`
// means that every sector was read in the end.
std::vector<RecordRetried> RetriedSectors(const uint8_t* failures, const bool* good,
                                          int64_t sectors) {
    std::vector<RecordRetried> retried;
    for (int64_t k = 0; k < sectors; ++k) {
        if (failures[k] != 0) {
            retried.push_back({k, failures[k], good == nullptr || good[k]});
        }
    }
    return retried;
}

// With `good` true, true, false, true and `wanted` true, the result is a run of 1024 bytes at 0
// and one of 512 at 1536; with `wanted` false it is one run of 512 at 1024. The two calls together
// cover the disk without overlap. No sectors, or none that match, give an empty list.
std::vector<RecordRun> RunsOfSectors(const bool* good, int64_t sectors, bool wanted) {
    std::vector<RecordRun> runs;
    for (int64_t k = 0; k < sectors;) {
        if (good[k] != wanted) {
            ++k;
            continue;
        }
        int64_t end = k + 1;
        while (end < sectors && good[end] == wanted) {
            ++end;
        }
        runs.push_back({0, k * 512, (end - k) * 512});
        // Goes on at the first sector after the run, so each sector belongs to one run at most and
        // neighbouring runs never touch.
        k = end;
    }
    return runs;
}

std::string AcquisitionRecordText(const AcquisitionFacts& facts) {
    std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n";
    // The namespaces are macros so that the compiler joins them with the literals around them. The
    // qiv prefix must be declared here, on the root, because Source and Volume use it for their
    // own elements further down.
    out += "<dfxml xmlns='" RecordDfxmlNamespace "'\n";
    out += "  xmlns:dc='http://purl.org/dc/elements/1.1/'\n";
    out += "  xmlns:qiv='" RecordOwnNamespace "'\n";
    out += "  version='1.0'>\n";
    out += "  <metadata>\n    <dc:type>Disk Image</dc:type>\n  </metadata>\n";
    out += "  <creator version='1.0'>\n";
    Element(out, 4, "program", facts.Program);
    Element(out, 4, "version", facts.Version);
    out += "    <execution_environment>\n";
    Element(out, 6, "command_line", facts.CommandLine);
    Element(out, 6, "start_time", RecordTime(facts.Started));
    Element(out, 6, "qiv:end_time", RecordTime(facts.Ended));
    out += "    </execution_environment>\n";
    out += "  </creator>\n";
    Source(out, facts);
    Volume(out, facts);
    out += "</dfxml>\n";
    return out;
}
