// info: what the header, the file length and the boot sector say about an image, without reading
// past record 1.
#include "qivtool/floppy_format.h"
#include "qivtool/image_source.h"
#include "qivtool/record_check.h"
#include "qivtool/subcommands.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

void Field(const char* label, const char* value) {
    printf("%-19s %s\n", label, value);
}

void NumberField(const char* label, long long value) {
    printf("%-19s %lld\n", label, value);
}

// The OEM name as it stands, quoted; bytes a terminal could take as control are shown as \xNN.
std::string QuotedOemName(const OemText& name) {
    std::string text = "\"";
    for (int i = 0; i < name.Length; ++i) {
        const unsigned char c = static_cast<unsigned char>(name.Chars[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text + "\"";
}

std::string DescribeLength(const ImageSource& image) {
    const int64_t expected = ImageLengthFor(image.HeaderCount);
    char text[160];
    if (image.Length == expected) {
        snprintf(text, sizeof text, "%" PRId64 " bytes, as the header count needs", image.Length);
    } else if (image.Length < expected) {
        snprintf(text, sizeof text,
                 "%" PRId64 " bytes, %" PRId64 " short of the %" PRId64 " the header count needs",
                 image.Length, expected - image.Length, expected);
    } else {
        snprintf(text, sizeof text,
                 "%" PRId64 " bytes, %" PRId64 " more than the %" PRId64 " the header count needs",
                 image.Length, image.Length - expected, expected);
    }
    return text;
}

void AddProblem(std::string& problems, const char* problem) {
    if (!problems.empty()) {
        problems += "; ";
    }
    problems += problem;
}

// The problems the header count and the length show, without reading the records.
void FindLayoutProblems(const ImageSource& image, std::string& problems) {
    char text[160];
    if (!IsDiskSectorCount(image.HeaderCount)) {
        snprintf(text, sizeof text, "the header count %" PRId32 " is no disk's sector count",
                 image.HeaderCount);
        AddProblem(problems, text);
    }
    const int64_t expected = ImageLengthFor(image.HeaderCount);
    const int64_t sectorRecords = SectorRecordsFor(image.HeaderCount);
    if (image.Length < expected) {
        const int64_t whole = image.Length / RecordSize - 1;
        snprintf(text, sizeof text, "cut short, %" PRId64 " of %" PRId64 " sector records missing",
                 sectorRecords - whole, sectorRecords);
        AddProblem(problems, text);
    } else if (image.Length > expected) {
        snprintf(text, sizeof text, "%" PRId64 " bytes behind the last record",
                 image.Length - expected);
        AddProblem(problems, text);
    }
}

void ShowBootFields(const BootSectorFields& boot) {
    char text[32];
    Field("OEM name:", QuotedOemName(boot.OemName).c_str());
    NumberField("bytes per sector:", boot.BytesPerSector);
    NumberField("total sectors:", boot.TotalSectors);
    snprintf(text, sizeof text, "0x%02X", boot.MediaDescriptor);
    Field("media descriptor:", text);
    NumberField("sectors per track:", boot.SectorsPerTrack);
    NumberField("heads:", HeadsOf(boot));
    NumberField("FATs:", boot.FatCount);
    const char* format = FloppyFormatName(boot);
    Field("format:", format != nullptr ? format : "unknown");
}

void FindBootProblems(const ImageSource& image, const CheckedRecord& first,
                      const BootSectorFields& boot, std::string& problems) {
    char text[160];
    if (first.Status == RecordStatus::BadChecksum) {
        AddProblem(problems, "the boot sector's record has a bad checksum");
    }
    if (boot.BytesPerSector != 512) {
        snprintf(text, sizeof text, "the boot sector gives %u bytes per sector",
                 static_cast<unsigned>(boot.BytesPerSector));
        AddProblem(problems, text);
    } else if (boot.TotalSectors != image.HeaderCount) {
        snprintf(text, sizeof text, "the boot sector gives %d sectors, the header %" PRId32,
                 boot.TotalSectors, image.HeaderCount);
        AddProblem(problems, text);
    }
}

} // namespace

int RunInfo(const char* imageName) {
    ImageSource image;
    if (!OpenImageSource(imageName, image)) {
        return 1;
    }
    Field("image:", imageName);
    NumberField("header count:", image.HeaderCount);
    Field("file length:", DescribeLength(image).c_str());

    std::string problems;
    FindLayoutProblems(image, problems);

    // Record 1 is read whenever the file holds it, even past a header count that was changed:
    // its boot sector tells what the count should be.
    CheckedRecord first;
    const RecordStatus status = CheckRecord(image, 1, first);
    CloseImageSource(image);
    const char* format = nullptr;
    switch (status) {
    case RecordStatus::ReadFailed:
        return 1;
    case RecordStatus::Missing:
    case RecordStatus::CutShort:
        Field("boot sector:", "none, the file ends before record 1 is complete");
        break;
    case RecordStatus::Good:
    case RecordStatus::BadChecksum: {
        Field("boot sector:", status == RecordStatus::Good ? "record 1, checksum right"
                                                           : "record 1, checksum WRONG");
        const BootSectorFields boot = ParseBootFields(first.Record.Data);
        ShowBootFields(boot);
        FindBootProblems(image, first, boot, problems);
        format = FloppyFormatName(boot);
        break;
    }
    }

    if (!problems.empty()) {
        Field("verdict:", ("damaged: " + problems).c_str());
        return 1;
    }
    char verdict[200];
    if (SectorRecordsFor(image.HeaderCount) == 0) {
        snprintf(verdict, sizeof verdict, "empty: the header count gives no sectors");
    } else {
        snprintf(verdict, sizeof verdict,
                 "looks whole: %" PRId32 " sectors, %s%s; verify checks every checksum",
                 image.HeaderCount, format != nullptr ? format : "an unknown format",
                 format != nullptr ? " floppy" : "");
    }
    Field("verdict:", verdict);
    return 0;
}
