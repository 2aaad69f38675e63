// compare: a drive, read and never written, against an image, sector by sector; or one image
// against another, record by record.
#include "convert/drive_geometry.h"
#include "disk/geometry.h"
#include "image/checksum.h"
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/disk_kind.h"
#include "qivtool/drive_source.h"
#include "qivtool/fault_lines.h"
#include "qivtool/image_reading.h"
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
    int64_t PastDrive = 0;      // sectors from the drive's end on (the second image's count)
    // When the drive is an image too: its faults, as the first image's are kept.
    bool DriveIsImage = false;
    std::vector<RecordFault> DriveImageFaults;
    int64_t BadInDriveImage = 0;
    int64_t NotReadInDriveImage = 0;
    int64_t MissingDriveImage = 0; // records its file ends before, within both counts
    // The order the text lists them in: each entry indexes one of the lists above.
    enum class Kind { Differ, Unreadable, ImageFault, PastEnd, DriveImageFault };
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
        switch (SectorReadOf(ReadKeptSector(Source.Reader, Track, sector, Result.Sectors, error),
                             error)) {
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

// The first image's records in order against the second's of the same numbers: both are read
// as images, each record's checksum tested, and the data of two records compared wherever both
// hold a sector.
struct ImageComparer final : RecordVisitor {
    CompareResult& Result;
    ImageSource& Other;
    int64_t OtherSectors;
    bool Stopped = false;
    bool Failed = false;
    ImageComparer(CompareResult& result, ImageSource& other)
        : Result(result), Other(other), OtherSectors(SectorRecordsFor(other.HeaderCount)) {}

    void AddFault(bool first, RecordFinding status, int64_t number, int64_t last,
                  const StoredRecord* bytes) {
        RecordFault fault;
        fault.Status = status;
        fault.Number = number;
        fault.LastNumber = last;
        if (bytes != nullptr) {
            fault.Stored = StoredCheck(*bytes);
            fault.Computed = SectorChecksum(RecordData(*bytes));
        }
        std::vector<RecordFault>& faults = first ? Result.ImageFaults : Result.DriveImageFaults;
        Result.Order.push_back(
            {first ? CompareResult::Kind::ImageFault : CompareResult::Kind::DriveImageFault,
             faults.size()});
        faults.push_back(fault);
    }

    // The second image's record `number` into `record`, or nullptr with what stands in its way
    // recorded.
    const StoredRecord* OtherRecord(int64_t number) {
        if (number > OtherSectors) {
            Result.PastDrive = Result.Sectors - (number - 1);
            Result.Order.push_back({CompareResult::Kind::PastEnd, 0});
            Stopped = true;
            return nullptr;
        }
        int present = 0;
        switch (ReadStoredRecord(Other, number, present)) {
        case RecordRead::Whole:
            break;
        case RecordRead::Failed:
            Failed = Stopped = true;
            return nullptr;
        case RecordRead::CutShort:
        case RecordRead::Missing: {
            // Nothing of it from here on: one run up to the end of what both counts hold, and the
            // sectors past its count behind it.
            const int64_t last = std::min(OtherSectors, Result.Sectors);
            Result.MissingDriveImage = last - number + 1;
            AddFault(false, RecordFinding::Missing, number, last, nullptr);
            if (OtherSectors < Result.Sectors) {
                Result.PastDrive = Result.Sectors - OtherSectors;
                Result.Order.push_back({CompareResult::Kind::PastEnd, 0});
            }
            Stopped = true;
            return nullptr;
        }
        }
        const StoredRecord& record = Other.Batch.Records[0];
        switch (StateOfRecord(record)) {
        case RecordState::Good:
            return &record;
        case RecordState::BadChecksum:
            ++Result.BadInDriveImage;
            AddFault(false, RecordFinding::BadChecksum, number, number, &record);
            return &record;
        case RecordState::NotRead:
            ++Result.NotReadInDriveImage;
            AddFault(false, RecordFinding::NotRead, number, number, nullptr);
            return nullptr;
        }
        return nullptr;
    }

    bool Record(int32_t number, RecordStatus status, const StoredRecord& bytes, int) override {
        switch (status) {
        case RecordStatus::CutShort:
            Result.MissingImage = Result.Sectors - (number - 1);
            AddFault(true, RecordFinding::Missing, number, Result.Sectors, nullptr);
            Stopped = true;
            return false;
        case RecordStatus::NotRead:
            ++Result.NotReadInImage;
            AddFault(true, RecordFinding::NotRead, number, number, nullptr);
            break;
        case RecordStatus::BadChecksum:
            ++Result.BadInImage;
            AddFault(true, RecordFinding::BadChecksum, number, number, &bytes);
            break;
        case RecordStatus::Good:
            break;
        }
        const StoredRecord* other = OtherRecord(number);
        if (other != nullptr && status != RecordStatus::NotRead) {
            ++Result.Compared;
            const uint8_t(&data)[RecordDataSize] = RecordData(bytes);
            const uint8_t(&otherData)[RecordDataSize] = RecordData(*other);
            if (memcmp(data, otherData, RecordDataSize) != 0) {
                Result.Order.push_back({CompareResult::Kind::Differ, Result.Differences.size()});
                Result.Differences.push_back(DifferenceOf(number - 1, data, otherData));
            }
        }
        return !Stopped && PendingSignal() == 0;
    }

    void Missing(int32_t first, int32_t last) override {
        if (Stopped) {
            return;
        }
        Result.MissingImage = Result.Sectors - (first - 1);
        AddFault(true, RecordFinding::Missing, first, last, nullptr);
        Stopped = true;
    }
};

// Contract: false only when an image cannot be read; every other fault is recorded.
bool CompareImages(ImageSource& image, ImageSource& other, CompareResult& result) {
    result.Sectors = SectorRecordsFor(image.HeaderCount);
    result.DriveIsImage = true;
    ImageComparer comparer(result, other);
    if (ScanRecords(image.Reader, image.HeaderCount, image.Batch, comparer) != 0) {
        ComplainErrno(image.Name, image.Reader.File.Error != 0 ? image.Reader.File.Error : EIO);
        return false;
    }
    return !comparer.Failed;
}

// An image of no sectors proves nothing of the disk: it is never the same as one. Two images are
// the same only as images of one disk: the same count, every record of both right.
bool IsSame(const CompareResult& result, int64_t driveSectors) {
    return result.Sectors > 0 && result.Compared == result.Sectors && result.Differences.empty() &&
           result.BadInImage == 0 && result.BadInDriveImage == 0 &&
           (!result.DriveIsImage || driveSectors == result.Sectors);
}

void PrintCount(int64_t count, const std::string& what) {
    if (count > 0) {
        printf(", %" PRId64 " %s", count, what.c_str());
    }
}

// The two names as given: the image read as such (the first of two images), and the drive (or
// the second image); the summary names them in the order the command line did.
struct Sides {
    const char* Image = nullptr;
    const char* Drive = nullptr;
    bool DriveFirst = false;
};

void ShowText(const Sides& sides, int64_t driveSectors, const CompareResult& result, bool all) {
    const std::string image = ShownName(sides.Image);
    const std::string drive = ShownName(sides.Drive);
    // Of two images, each fault line names the image it is in.
    const std::string imagePrefix = result.DriveIsImage ? image + ": " : std::string();
    size_t listed = 0;
    for (size_t at = 0; at < result.Order.size(); ++at) {
        const auto& [kind, index] = result.Order[at];
        // The entry after `at` when it is of this kind and yields true: one line for a run.
        const auto runGoesOn = [&](auto&& extends) {
            return at + 1 < result.Order.size() && result.Order[at + 1].first == kind &&
                   extends(result.Order[at + 1].second);
        };
        const auto printRun = [&](const std::vector<RecordFault>& faults,
                                  const std::string& prefix) {
            RecordFault run = faults[index];
            while (runGoesOn([&](size_t next) { return ExtendsRun(run, faults[next]); })) {
                run.LastNumber = faults[result.Order[++at].second].LastNumber;
            }
            PrintFaultLine(stdout, prefix, run);
        };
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
            int64_t last = u.Sector;
            while (runGoesOn([&](size_t next) {
                const Unreadable& n = result.UnreadableSectors[next];
                return n.Sector == last + 1 && n.Error == u.Error;
            })) {
                last = result.UnreadableSectors[result.Order[++at].second].Sector;
            }
            if (last == u.Sector) {
                printf("sector %" PRId64 ": cannot be read from %s: %s\n", u.Sector, drive.c_str(),
                       strerror(u.Error));
            } else {
                printf("sectors %" PRId64 " to %" PRId64 ": cannot be read from %s: %s\n", u.Sector,
                       last, drive.c_str(), strerror(u.Error));
            }
            break;
        }
        case CompareResult::Kind::ImageFault:
            printRun(result.ImageFaults, imagePrefix);
            break;
        case CompareResult::Kind::DriveImageFault:
            printRun(result.DriveImageFaults, drive + ": ");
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
        printf("%s holds %" PRId64 " sectors, %s %" PRId64
               ": the sectors behind were not compared\n",
               drive.c_str(), driveSectors, result.DriveIsImage ? image.c_str() : "the image",
               result.Sectors);
    }
    printf("%s and %s: %s: %" PRId64 " of %" PRId64 " sectors compared",
           (sides.DriveFirst ? drive : image).c_str(), (sides.DriveFirst ? image : drive).c_str(),
           IsSame(result, driveSectors) ? "same" : "NOT the same", result.Compared, result.Sectors);
    PrintCount(static_cast<int64_t>(result.Differences.size()), "differ");
    PrintCount(static_cast<int64_t>(result.UnreadableSectors.size()), "unreadable");
    if (!result.DriveIsImage) {
        PrintCount(result.PastDrive, "past the end of the drive");
        PrintCount(result.MissingImage, "missing from the image");
        PrintCount(result.BadInImage, "with bad checksums in the image");
        PrintCount(result.NotReadInImage, "not read in the image");
    } else {
        PrintCount(result.PastDrive, "past the end of " + drive);
        PrintCount(result.MissingImage, "missing from " + image);
        PrintCount(result.MissingDriveImage, "missing from " + drive);
        PrintCount(result.BadInImage, "with bad checksums in " + image);
        PrintCount(result.BadInDriveImage, "with bad checksums in " + drive);
        PrintCount(result.NotReadInImage, "not read in " + image);
        PrintCount(result.NotReadInDriveImage, "not read in " + drive);
    }
    printf("\n");
}

nlohmann::json JsonOfFaults(const std::vector<RecordFault>& list) {
    nlohmann::json faults = nlohmann::json::array();
    for (const RecordFault& fault : list) {
        faults.push_back(JsonOfFault(fault));
    }
    return faults;
}

void ShowJson(const Sides& sides, int64_t driveSectors, const CompareResult& result) {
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
    nlohmann::json pastEnd = nullptr;
    if (result.PastDrive > 0) {
        pastEnd = {{"first_sector", result.Sectors - result.PastDrive},
                   {"last_sector", result.Sectors - 1},
                   {"count", result.PastDrive}};
    }
    WriteJson({{"image", ReportedName(sides.Image)},
               {"drive", ReportedName(sides.Drive)},
               {"drive_is_image", result.DriveIsImage},
               {"sectors", result.Sectors},
               {"drive_sectors", driveSectors},
               {"compared", result.Compared},
               {"same", IsSame(result, driveSectors)},
               {"counts",
                {{"differ", result.Differences.size()},
                 {"unreadable", result.UnreadableSectors.size()},
                 {"past_end_of_drive", result.PastDrive},
                 {"missing_from_image", result.MissingImage},
                 {"bad_in_image", result.BadInImage},
                 {"not_read_in_image", result.NotReadInImage},
                 {"missing_from_drive_image", result.MissingDriveImage},
                 {"bad_in_drive_image", result.BadInDriveImage},
                 {"not_read_in_drive_image", result.NotReadInDriveImage}}},
               {"differences", differences},
               {"unreadable_sectors", unreadable},
               {"past_end", pastEnd},
               {"image_faults", JsonOfFaults(result.ImageFaults)},
               {"drive_image_faults", JsonOfFaults(result.DriveImageFaults)}});
}

// Past the boot sector, each sector of the drive is read under its own number or not at all: the
// drive is held against the geometry its boot sector gives (or --geometry's), and set to it
// where the floppy driver took the disk for another format. False, the reason said, when it
// reads by another that cannot be mended.
bool FitDriveToItsDisk(DriveSource& drive, const FloppyFormat* format) {
    DiskShape shape;
    if (format != nullptr) {
        shape = ShapeOfFormat(*format);
    } else if (drive.Reader.Regular) {
        return true; // a raw disk image has no geometry of its own
    } else {
        const auto run = std::make_unique<SectorRun>();
        int error = 0;
        if (ReadDriveSectors(drive, 0, 1, *run, error) != SectorRead::Read) {
            return true; // the comparison's own reads say what fails
        }
        const BootSectorFields boot = ParseBootSector(run->Sectors[0]);
        if (!BootGivesShape(boot)) {
            return true;
        }
        shape = ShapeOfBoot(boot);
    }
    const GeometryCheck check = FitDriveToDisk(drive.Reader, shape);
    if (check.Fit == GeometryFit::Differs) {
        char text[512];
        DescribeGeometryMismatch(check, format != nullptr ? "--geometry" : "its boot sector",
                                 drive.Name, text, sizeof text);
        Complain(drive.Name, "%s", text);
        return false;
    }
    drive.Length = drive.Reader.Size;
    return true;
}

// The image against a drive; false when either cannot be read (the reason said).
bool CompareWithDrive(ImageSource& image, const char* driveName, CompareResult& result,
                      int64_t& driveSectors, const FloppyFormat* format) {
    const auto drive = std::make_unique<DriveSource>();
    // Right after qiv /FD the floppy driver may still hold a track it wrote: the sectors must
    // come from the disk.
    if (!OpenDriveSource(driveName, *drive) || !FlushDriveBuffer(*drive) ||
        !FitDriveToItsDisk(*drive, format)) {
        CloseDriveSource(*drive);
        return false;
    }
    const bool read = CompareSectors(image, *drive, result);
    CloseDriveSource(*drive);
    driveSectors = drive->Length / 512;
    return read;
}

// The first image against the second; false when either cannot be read (the reason said).
bool CompareWithImage(ImageSource& image, const char* otherName, CompareResult& result,
                      int64_t& otherSectors) {
    const auto other = std::make_unique<ImageSource>();
    if (!OpenDiskImageSource(otherName, *other)) {
        return false;
    }
    const bool read = CompareImages(image, *other, result);
    CloseImageSource(*other);
    otherSectors = SectorRecordsFor(other->HeaderCount);
    return read;
}

} // namespace

int RunCompare(const char* firstName, const char* secondName, bool all, bool json,
               const FloppyFormat* format) {
    // Either side may be the image: the other is then the drive, or the second image.
    const DiskKind first = KindOfDisk(firstName);
    if (first == DiskKind::Unusable) {
        return 1;
    }
    const DiskKind second = KindOfDisk(secondName);
    if (second == DiskKind::Unusable) {
        return 1;
    }
    Sides sides;
    sides.DriveFirst = first == DiskKind::Drive && second == DiskKind::Image;
    sides.Image = sides.DriveFirst ? secondName : firstName;
    sides.Drive = sides.DriveFirst ? firstName : secondName;
    const auto image = std::make_unique<ImageSource>();
    // Of two drives, the first is named as the image it is not (a raw disk: pack makes one).
    if (!OpenDiskImageSource(sides.Image, *image)) {
        return 1;
    }
    const auto result = std::make_unique<CompareResult>();
    int64_t driveSectors = 0;
    const bool read = first == DiskKind::Image && second == DiskKind::Image
                          ? CompareWithImage(*image, sides.Drive, *result, driveSectors)
                          : CompareWithDrive(*image, sides.Drive, *result, driveSectors, format);
    CloseImageSource(*image);
    if (!read) {
        return 1;
    }
    if (json) {
        ShowJson(sides, driveSectors, *result);
    } else {
        ShowText(sides, driveSectors, *result, all);
    }
    return IsSame(*result, driveSectors) ? 0 : 1;
}
