// compare: a drive, read and never written, against an image, sector by sector.
#include "disk/geometry.h"
#include "image/checksum.h"
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/drive_source.h"
#include "qivtool/fault_lines.h"
#include "qivtool/image_scan.h"
#include "qivtool/json_report.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Without --all, the listing stops after this many differing sectors and counts the rest.
constexpr size_t ListedDifferences = 20;

struct Difference {
    int64_t Sector = 0;
    int Bytes = 0;     // bytes that differ
    int FirstByte = 0; // offset of the first of them
};

struct Unreadable {
    int64_t Sector = 0;
    int Error = 0; // errno
};

// Every finding in sector order; the text and the JSON are both drawn from it.
struct CompareResult {
    int64_t Sectors = 0; // the image's sector count
    int64_t Compared = 0;
    std::vector<Difference> Differences;
    std::vector<Unreadable> UnreadableSectors;
    std::vector<RecordFault> ImageFaults; // bad checksums, and a missing run that ends the image
    int64_t BadInImage = 0;
    int64_t NotReadInImage = 0; // a rescue's placeholders: no sector to compare
    int64_t MissingImage = 0;   // sectors from the image's first missing record on
    int64_t PastDrive = 0;      // sectors from the drive's end on
    // The order the text lists them in: each entry indexes one of the lists above.
    enum class Kind { Differ, Unreadable, ImageFault, PastEnd };
    std::vector<std::pair<Kind, size_t>> Order;
};

Difference DifferenceOf(int64_t sector, const uint8_t (&image)[512], const uint8_t (&drive)[512]) {
    Difference difference;
    difference.Sector = sector;
    difference.FirstByte = -1;
    for (int i = 0; i < 512; ++i) {
        if (image[i] != drive[i]) {
            if (difference.FirstByte < 0) {
                difference.FirstByte = i;
            }
            ++difference.Bytes;
        }
    }
    return difference;
}

// The image's records in order against the drive's sectors, read a track a request; a request
// that failed is read again a sector at a time, so that each sector tells what it is.
struct Comparer final : RecordVisitor {
    CompareResult& Result;
    DriveSource& Source;
    KeptTrack Track;
    bool Stopped = false;
    Comparer(CompareResult& result, DriveSource& source) : Result(result), Source(source) {}

    // The drive's sector as read, or nullptr with the finding recorded.
    const uint8_t* DriveSector(int64_t sector) {
        int error = 0;
        switch (ReadKeptSector(Source, Track, sector, Result.Sectors, error)) {
        case SectorRead::Read:
            return KeptSectorBytes(Track, sector);
        case SectorRead::PastEnd:
            Result.PastDrive = Result.Sectors - sector;
            Result.Order.push_back({CompareResult::Kind::PastEnd, 0});
            Stopped = true;
            return nullptr;
        case SectorRead::Failed:
            Result.Order.push_back(
                {CompareResult::Kind::Unreadable, Result.UnreadableSectors.size()});
            Result.UnreadableSectors.push_back({sector, error});
            return nullptr;
        }
        return nullptr;
    }

    bool Record(int32_t number, RecordStatus status, const StoredRecord& bytes,
                int present) override {
        const int64_t sector = number - 1;
        if (number == 1) {
            // The tracks the drive is read by: the boot sector's, when its record holds it.
            const BootSectorFields boot = ParseBootSector(RecordData(bytes));
            Track.PerTrack =
                GeometryOf(status == RecordStatus::Good ? &boot : nullptr, Result.Sectors)
                    .SectorsPerTrack;
        }
        if (status == RecordStatus::CutShort) {
            RecordFault run;
            run.Status = RecordFinding::Missing;
            run.Number = number;
            run.LastNumber = Result.Sectors;
            run.Present = present;
            MissingFrom(run);
            return false;
        }
        if (status == RecordStatus::NotRead) {
            // The image holds nothing of the sector to compare the drive's with.
            ++Result.NotReadInImage;
            RecordFault fault;
            fault.Status = RecordFinding::NotRead;
            fault.Number = number;
            fault.LastNumber = number;
            Result.Order.push_back({CompareResult::Kind::ImageFault, Result.ImageFaults.size()});
            Result.ImageFaults.push_back(fault);
            return PendingSignal() == 0;
        }
        if (status != RecordStatus::Good) {
            ++Result.BadInImage;
            RecordFault fault;
            fault.Status = RecordFinding::BadChecksum;
            fault.Number = number;
            fault.LastNumber = number;
            fault.Stored = StoredCheck(bytes);
            fault.Computed = SectorChecksum(RecordData(bytes));
            Result.Order.push_back({CompareResult::Kind::ImageFault, Result.ImageFaults.size()});
            Result.ImageFaults.push_back(fault);
        }
        const uint8_t* drive = DriveSector(sector);
        if (drive != nullptr) {
            ++Result.Compared;
            const uint8_t(&data)[RecordDataSize] = RecordData(bytes);
            if (memcmp(drive, data, RecordDataSize) != 0) {
                Result.Order.push_back({CompareResult::Kind::Differ, Result.Differences.size()});
                Result.Differences.push_back(DifferenceOf(
                    sector, data, *reinterpret_cast<const uint8_t(*)[RecordDataSize]>(drive)));
            }
        }
        return !Stopped && PendingSignal() == 0;
    }

    // Nothing to compare from here on.
    void MissingFrom(const RecordFault& run) {
        Result.MissingImage = Result.Sectors - (run.Number - 1);
        Result.Order.push_back({CompareResult::Kind::ImageFault, Result.ImageFaults.size()});
        Result.ImageFaults.push_back(run);
        Stopped = true;
    }

    void Missing(int32_t first, int32_t last) override {
        if (Stopped) {
            return;
        }
        RecordFault run;
        run.Status = RecordFinding::Missing;
        run.Number = first;
        run.LastNumber = last;
        MissingFrom(run);
    }
};

// Contract: false only when the image cannot be read; every other fault is recorded.
bool CompareSectors(ImageSource& image, DriveSource& drive, CompareResult& result) {
    result.Sectors = SectorRecordsFor(image.HeaderCount);
    const auto comparer = std::make_unique<Comparer>(result, drive);
    if (ScanRecords(image.Reader, image.HeaderCount, image.Batch, *comparer) != 0) {
        ComplainErrno(image.Name, image.Reader.File.Error != 0 ? image.Reader.File.Error : EIO);
        return false;
    }
    return true;
}

// An image of no sectors proves nothing of the disk: it is never the same as one.
bool IsSame(const CompareResult& result) {
    return result.Sectors > 0 && result.Compared == result.Sectors && result.Differences.empty() &&
           result.BadInImage == 0;
}

void PrintCount(int64_t count, const char* what) {
    if (count > 0) {
        printf(", %" PRId64 " %s", count, what);
    }
}

void ShowText(const char* imageName, const char* driveName, int64_t driveSectors,
              const CompareResult& result, bool all) {
    const std::string image = ShownName(imageName);
    const std::string drive = ShownName(driveName);
    size_t listed = 0;
    for (const auto& [kind, index] : result.Order) {
        switch (kind) {
        case CompareResult::Kind::Differ: {
            if (!all && listed == ListedDifferences) {
                break;
            }
            ++listed;
            const Difference& d = result.Differences[index];
            printf("sector %" PRId64 " (record %" PRId64
                   "): differs in %d byte%s, the first at byte %d\n",
                   d.Sector, d.Sector + 1, d.Bytes, d.Bytes == 1 ? "" : "s", d.FirstByte);
            break;
        }
        case CompareResult::Kind::Unreadable: {
            const Unreadable& u = result.UnreadableSectors[index];
            printf("sector %" PRId64 ": cannot be read from %s: %s\n", u.Sector, drive.c_str(),
                   strerror(u.Error));
            break;
        }
        case CompareResult::Kind::ImageFault:
            PrintFaultLine(stdout, std::string(), result.ImageFaults[index]);
            break;
        case CompareResult::Kind::PastEnd: {
            const int64_t first = result.Sectors - result.PastDrive;
            if (result.PastDrive == 1) {
                printf("sector %" PRId64 ": past the end of %s\n", first, drive.c_str());
            } else {
                printf("sectors %" PRId64 " to %" PRId64 ": past the end of %s\n", first,
                       result.Sectors - 1, drive.c_str());
            }
            break;
        }
        }
    }
    const size_t unlisted = result.Differences.size() - listed;
    if (unlisted > 0) {
        printf("%zu more sector%s differ%s, not listed; --all lists every one\n", unlisted,
               unlisted == 1 ? "" : "s", unlisted == 1 ? "s" : "");
    }
    if (driveSectors > result.Sectors) {
        printf("%s holds %" PRId64 " sectors, the image %" PRId64
               ": the sectors behind were not compared\n",
               drive.c_str(), driveSectors, result.Sectors);
    }
    printf("%s and %s: %s: %" PRId64 " of %" PRId64 " sectors compared", image.c_str(),
           drive.c_str(), IsSame(result) ? "same" : "NOT the same", result.Compared,
           result.Sectors);
    PrintCount(static_cast<int64_t>(result.Differences.size()), "differ");
    PrintCount(static_cast<int64_t>(result.UnreadableSectors.size()), "unreadable");
    PrintCount(result.PastDrive, "past the end of the drive");
    PrintCount(result.MissingImage, "missing from the image");
    PrintCount(result.BadInImage, "with bad checksums in the image");
    PrintCount(result.NotReadInImage, "not read in the image");
    printf("\n");
}

void ShowJson(const char* imageName, const char* driveName, int64_t driveSectors,
              const CompareResult& result) {
    nlohmann::json differences = nlohmann::json::array();
    for (const Difference& d : result.Differences) {
        differences.push_back({{"sector", d.Sector},
                               {"record", d.Sector + 1},
                               {"bytes_differ", d.Bytes},
                               {"first_byte", d.FirstByte}});
    }
    nlohmann::json unreadable = nlohmann::json::array();
    for (const Unreadable& u : result.UnreadableSectors) {
        unreadable.push_back({{"sector", u.Sector}, {"error", strerror(u.Error)}});
    }
    nlohmann::json faults = nlohmann::json::array();
    for (const RecordFault& fault : result.ImageFaults) {
        faults.push_back(JsonOfFault(fault));
    }
    nlohmann::json pastEnd = nullptr;
    if (result.PastDrive > 0) {
        pastEnd = {{"first_sector", result.Sectors - result.PastDrive},
                   {"last_sector", result.Sectors - 1},
                   {"count", result.PastDrive}};
    }
    WriteJson({{"image", imageName},
               {"drive", driveName},
               {"sectors", result.Sectors},
               {"drive_sectors", driveSectors},
               {"compared", result.Compared},
               {"same", IsSame(result)},
               {"counts",
                {{"differ", result.Differences.size()},
                 {"unreadable", result.UnreadableSectors.size()},
                 {"past_end_of_drive", result.PastDrive},
                 {"missing_from_image", result.MissingImage},
                 {"bad_in_image", result.BadInImage},
                 {"not_read_in_image", result.NotReadInImage}}},
               {"differences", differences},
               {"unreadable_sectors", unreadable},
               {"past_end", pastEnd},
               {"image_faults", faults}});
}

} // namespace

int RunCompare(const char* imageName, const char* driveName, bool all, bool json) {
    ImageSource image;
    if (!OpenDiskImageSource(imageName, image)) {
        return 1;
    }
    DriveSource drive;
    // Right after qiv /FD the floppy driver may still hold a track it wrote: the sectors must
    // come from the disk.
    if (!OpenDriveSource(driveName, drive) || !FlushDriveBuffer(drive)) {
        CloseDriveSource(drive);
        CloseImageSource(image);
        return 1;
    }
    CompareResult result;
    const bool read = CompareSectors(image, drive, result);
    CloseImageSource(image);
    CloseDriveSource(drive);
    if (!read) {
        return 1;
    }
    const int64_t driveSectors = drive.Length / 512;
    if (json) {
        ShowJson(imageName, driveName, driveSectors, result);
    } else {
        ShowText(imageName, driveName, driveSectors, result, all);
    }
    return IsSame(result) ? 0 : 1;
}
