// The summary of a box of disks as CSV (batch_summary.h).
#include "convert/batch_summary.h"

#include "convert/acquisition_record.h"

namespace {

// Turns the disks of a run into CSV lines and puts them behind the summary text that was there
// before. SummaryText sees that the header stands first, then has SummaryLine build a line for
// each disk, which takes its result words from DiskEndWords and passes the texts that may hold a
// comma through Field. No file is read or written here: text goes in and text comes out.
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    // A quote inside the text is doubled, so 3" disk becomes "3"" disk" with the outer quotes.
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

const char* RescueEndWords(RescueEnd end) {
    switch (end) {
    case RescueEnd::DriveFailed:
        return "the drive could not be read";
    case RescueEnd::DriveBusy:
        return "another program writes the disk";
    case RescueEnd::CountUnknown:
        return "no sector count: the disk's first sector did not read";
    case RescueEnd::Broken:
    case RescueEnd::ImageFailed:
        return "its image could not be written";
    default:
        return "refused";
    }
}

} // namespace

std::string SummaryHeader() {
    return "disk,image,result,format,sectors,lost,file_system,files,files_hit,sha256,md5,sha1,"
           "started,ended\n";
}

// SameAs is looked at before Lost: a duplicate that was kept and also lost sectors reads as the
// same disk, and its loss shows only in the lost column.
std::string DiskEndWords(const BatchDisk& disk) {
    switch (disk.End) {
    case DiskEnd::Archived:
        if (!disk.SameAs.empty()) {
            return "archived, the same as " + disk.SameAs;
        }
        return disk.Lost == 0 ? "archived" : "archived, sectors lost";
    case DiskEnd::Dropped:
        return "not kept: the same as " + disk.SameAs;
    case DiskEnd::Refused:
        // A refused disk whose rescue ended Done failed at a later step, so the rescue's end has
        // no reason to give.
        return disk.Rescue == RescueEnd::Done
                   ? "not archived: its files could not be written"
                   : std::string("not archived: ") + RescueEndWords(disk.Rescue);
    case DiskEnd::Interrupted:
        return "interrupted: its image stays in work/";
    }
    return "";
}

std::string SummaryLine(const BatchDisk& disk) {
    const bool read = disk.End == DiskEnd::Archived || disk.End == DiskEnd::Dropped;
    // A disk left out has no image in the box; its number goes to the next disk.
    const bool kept = disk.End == DiskEnd::Archived || disk.End == DiskEnd::Interrupted;
    const bool counted = disk.Sectors > 0;
    const bool listed = read && disk.HasFat;
    // The order here is the order of the names in SummaryHeader; a column added to one has to go
    // into the other at the same place.
    const std::string fields[] = {
        std::to_string(disk.Number),
        kept ? Field(disk.Name) : std::string(),
        Field(DiskEndWords(disk)),
        read ? Field(disk.Format) : std::string(),
        counted ? std::to_string(disk.Sectors) : std::string(),
        counted ? std::to_string(disk.Lost) : std::string(),
        read ? std::string(disk.HasFat ? "FAT" : "none") : std::string(),
        listed ? std::to_string(disk.Files) : std::string(),
        listed ? std::to_string(disk.FilesHit) : std::string(),
        disk.Digests.Sha256,
        disk.Digests.Md5,
        disk.Digests.Sha1,
        RecordTime(disk.Started),
        RecordTime(disk.Ended),
    };
    std::string line;
    for (const std::string& field : fields) {
        // The address tells the first field from the others, so an empty field still gets its
        // comma and the columns stay in place.
        if (!line.empty() || &field != &fields[0]) {
            line.append(1, ',');
        }
        line.append(field);
    }
    line.append(1, '\n');
    return line;
}

std::string SummaryText(const std::string& before, const std::vector<BatchDisk>& disks) {
    std::string text = before;
    // Looks only at the start of the text; an empty summary fails the test too and so gets its
    // header here.
    if (text.rfind(SummaryHeader(), 0) != 0) {
        text = SummaryHeader() + text;
    }
    // An earlier summary that ends in the middle of a line would otherwise run into the first new
    // disk's line.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    for (const BatchDisk& disk : disks) {
        text += SummaryLine(disk);
    }
    return text;
}
