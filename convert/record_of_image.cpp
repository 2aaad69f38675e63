// The acquisition record of a copy, filled from the image it left and written staged
// (record_of_image.h).
#include "convert/record_of_image.h"

#include "convert/fat_names.h"
#include "image/reader.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// The disk as the image holds it, every sector in memory: a floppy's worth, at most 32 MiB.
struct DiskInMemory {
    int64_t Sectors = 0;
    // Sector k, counted from 0, stands at byte k * 512. Sectors whose contents were never copied
    // in stay zero, since ReadDiskFacts fills the vector with zeros first.
    std::vector<uint8_t> Bytes;
    std::vector<FatSectorState> States;
    // True only for a sector whose record was reported as Good. A sector with a bad checksum has
    // its bytes in Bytes but is false here, so file digests and run lists leave its contents out.
    std::vector<bool> Good;
};

// Handed to ScanRecords, it sorts each record into the disk's arrays and feeds the whole-disk
// digests in the same call. The digests take sectors in the order they are reported, so they are
// right only when that is disk order.
struct KeepEverySector final : RecordVisitor {
    DiskInMemory& Disk;
    ContentDigests Digests{true};
    explicit KeepEverySector(DiskInMemory& disk) : Disk(disk) {}

    bool Record(int32_t number, RecordStatus status, const StoredRecord& bytes, int) override {
        // Records are numbered from 1 and the arrays from 0: record 3 has index 2 and fills bytes
        // 1024 to 1535.
        const size_t index = static_cast<size_t>(number - 1);
        FatSectorState state = FatSectorState::Good;
        switch (status) {
        case RecordStatus::Good:
            memcpy(&Disk.Bytes[index * 512], RecordData(bytes), 512);
            break;
        case RecordStatus::BadChecksum:
            // Its digest counts the bytes as stored, as extract --force writes them; no file's
            // does (Good stays false).
            memcpy(&Disk.Bytes[index * 512], RecordData(bytes), 512);
            state = FatSectorState::Damaged;
            break;
        // Nothing is copied for this case or the next, so the sector keeps its zeros and the
        // digest below counts 512 of them.
        case RecordStatus::NotRead:
            state = FatSectorState::NotRead;
            break;
        case RecordStatus::CutShort:
            state = FatSectorState::Missing;
            break;
        }
        Disk.States[index] = state;
        Disk.Good[index] = state == FatSectorState::Good;
        // What is not the disk's own counts as zeros, as extract --force writes it.
        Digests.Add(&Disk.Bytes[index * 512], 512);
        return true;
    }

    // Both ends belong to the range and count from 1. Bytes and Good already hold zeros and false
    // for these sectors. The digests still need their 512 zeros each, or every later sector would
    // be hashed at the wrong place.
    void Missing(int32_t first, int32_t last) override {
        static const uint8_t Zeros[512] = {};
        for (int64_t k = first; k <= last; ++k) {
            Disk.States[static_cast<size_t>(k - 1)] = FatSectorState::Missing;
            Digests.Add(Zeros, sizeof Zeros);
        }
    }
};

// The sector source given to the FAT code, with sectors counted from 0. It returns true even for a
// damaged or missing sector, whose condition travels in `state`. The index is not checked here:
// callers must stay below the source's Sectors, which is the disk's count.
bool ReadFromMemory(void* context, uint32_t sector, uint8_t (&bytes)[FatSectorBytes],
                    FatSectorState& state) {
    const DiskInMemory& disk = *static_cast<const DiskInMemory*>(context);
    state = disk.States[sector];
    memcpy(bytes, &disk.Bytes[static_cast<size_t>(sector) * 512], sizeof bytes);
    return true;
}

FatDateTime DateOnly(uint16_t date) {
    // A FAT entry stores a date but no time for the last access, so the time word is passed as 0.
    FatDateTime when = FatDecodeDateTime(date, 0);
    return when;
}

// Its runs of consecutive sectors, its digests over the bytes they hold (zeros for lost sectors).
void TakeRuns(const FatVolume& volume, const DiskInMemory& disk, const FatTreeItem& item,
              RecordFile& file) {
    const uint32_t perCluster = volume.Layout.SectorsPerCluster;
    std::vector<uint32_t> clusters(item.Check.Clusters);
    // The array has room for the clusters the check counted. `count` is how many were filled in,
    // and only those are used below.
    const uint32_t count = FatChainClusters(volume, item.Entry.FirstCluster, item.Check,
                                            clusters.data(), item.Check.Clusters);
    const int64_t clusterBytes = int64_t{perCluster} * 512;
    // A folder's length comes from its chain, because ListFiles gives it a size of 0: 3 clusters
    // of 2 sectors make 3072 bytes. A file's length is the size in its entry.
    int64_t left = file.Folder ? int64_t{count} * clusterBytes : file.Size;
    if (file.Folder) {
        file.Size = left;
    }
    int64_t offset = 0;
    ContentDigests digests(true);
    static const uint8_t Zeros[512] = {};
    // Ends at whichever comes first, the chain's end or the file's. Clusters beyond the size get
    // no run, and a chain that is too short leaves the runs covering less than the size.
    for (uint32_t c = 0; c < count && left > 0; ++c) {
        const uint32_t first = FatClusterSector(volume, clusters[c]);
        // The last cluster counts only up to the file's end: 1500 bytes in clusters of 1024 give
        // lengths of 1024 and 476.
        const int64_t length = left < clusterBytes ? left : clusterBytes;
        const int64_t at = int64_t{first} * 512;
        // A cluster that starts where the last run ends lengthens that run. With one sector a
        // cluster, sectors 33, 34 and 40 give two runs: 1024 bytes at 16896 and 512 bytes at
        // 20480.
        if (!file.Runs.empty() && file.Runs.back().ImageOffset + file.Runs.back().Length == at) {
            file.Runs.back().Length += length;
        } else {
            file.Runs.push_back({offset, at, length});
        }
        for (int64_t done = 0; done < length; done += 512) {
            const size_t sector = static_cast<size_t>(first + done / 512);
            const size_t part = static_cast<size_t>(length - done < 512 ? length - done : 512);
            // The size test comes first so that a cluster lying past the disk's end is never
            // looked up; it counts as zeros, like a sector that is not good.
            const bool good = sector < disk.Good.size() && disk.Good[sector];
            digests.Add(good ? &disk.Bytes[sector * 512] : Zeros, part);
        }
        offset += length;
        left -= length;
    }
    const DigestPair pair = digests.Finish();
    // A file without a byte on the disk has no digest to give, as fiwalk gives none.
    if (!file.Runs.empty()) {
        file.Md5 = pair.Md5;
        file.Sha1 = pair.Sha1;
    }
}

void ListFiles(FatVolume& volume, const DiskInMemory& disk, AcquisitionFacts& facts) {
    auto walk = std::make_unique<FatTreeWalk>();
    auto item = std::make_unique<FatTreeItem>();
    FatStartTree(volume, *walk);
    std::vector<std::string> folders; // the path of each folder the walk is in, by depth
    for (;;) {
        const FatTreeStep step = FatNextInTree(volume, *walk, *item);
        // A failed read ends the listing just as the end of the tree does; the files gathered so
        // far stay in `facts`.
        if (step == FatTreeStep::End || step == FatTreeStep::ReadFailed) {
            return;
        }
        if (step == FatTreeStep::Label) {
            // The first label met is the one kept; later ones are passed over.
            if (!facts.HasLabel) {
                facts.HasLabel = true;
                facts.Label = FatLabelText(item->Entry);
            }
            continue;
        }
        const FatEntry& entry = item->Entry;
        RecordFile file;
        // Drops the folders the walk has left: after A/B/X at depth 2, an entry at depth 1 leaves
        // only "A". This relies on a folder being reported before what it holds. At depth above 0
        // the list is then not empty, so back() is valid.
        folders.resize(static_cast<size_t>(item->Depth));
        file.Path = (item->Depth > 0 ? folders.back() + "/" : std::string()) + FatNameText(entry);
        file.Folder = FatIsFolder(entry);
        file.Size = file.Folder ? 0 : entry.Size;
        file.Modified = FatDecodeDateTime(entry.WriteDate, entry.WriteTime);
        file.Created = FatDecodeDateTime(entry.CreateDate, entry.CreateTime);
        file.Accessed = DateOnly(entry.AccessDate);
        file.Lost = item->Check.Lost;
        // Folder and Size must be set by now: TakeRuns reads both, and replaces a folder's Size.
        TakeRuns(volume, disk, *item, file);
        if (file.Folder) {
            // Copied before the move below, which takes the path out of `file`.
            folders.push_back(file.Path);
        }
        facts.Files.push_back(std::move(file));
    }
}

} // namespace

bool RecordNameOf(const char* imageName, char* recordName, size_t capacity) {
    return NameWithSuffix(imageName, ".dfxml", recordName, capacity);
}

bool ReadDiskFacts(const char* imageFile, AcquisitionFacts& facts, int& error) {
    if (facts.ImageName.empty()) {
        facts.ImageName = imageFile;
    }
    ImageReader reader;
    error = 0;
    if (OpenImage(reader, imageFile, true) != 0 || ReadImageHeader(reader) != 0) {
        // A failure without a system error, such as a header that is not accepted, is given as
        // EIO, so `error` is never 0 when false is returned here.
        error = reader.File.Error != 0 ? reader.File.Error : EIO;
        CloseImage(reader);
        return false;
    }
    const int32_t count = reader.HeaderCount;
    // Checked before the memory is taken: 65535 sectors are 33553920 bytes, just under 32 MiB.
    if (count < 1 || count > 65535) {
        error = EINVAL;
        CloseImage(reader);
        return false;
    }
    DiskInMemory disk;
    disk.Sectors = count;
    disk.Bytes.assign(static_cast<size_t>(count) * 512, 0);
    disk.States.assign(static_cast<size_t>(count), FatSectorState::Missing);
    disk.Good.assign(static_cast<size_t>(count), false);
    const auto batch = std::make_unique<RecordBatch>();
    KeepEverySector visitor(disk);
    const uint16_t code = ScanRecords(reader, count, *batch, visitor);
    if (code != 0) {
        error = reader.File.Error != 0 ? reader.File.Error : EIO;
        CloseImage(reader);
        return false;
    }
    CloseImage(reader);
    facts.Digests = visitor.Digests.Finish();
    facts.Sectors = count;
    // vector<bool> packs its values and has no bool array to point at, so the flags are copied
    // into one for RunsOfSectors.
    std::unique_ptr<bool[]> good(new bool[static_cast<size_t>(count)]);
    for (int32_t k = 0; k < count; ++k) {
        good[k] = disk.Good[static_cast<size_t>(k)];
    }
    facts.Read = RunsOfSectors(good.get(), count, true);
    // Every sector that is not good lands here, including one that was read but fails its
    // checksum; a single one makes Whole false.
    facts.NotRead = RunsOfSectors(good.get(), count, false);
    facts.Whole = facts.NotRead.empty();

    auto volume = std::make_unique<FatVolume>();
    FatSectorSource source;
    source.Read = ReadFromMemory;
    // The source points at the local `disk`, so the volume must not be used after this function
    // returns.
    source.Context = &disk;
    source.Sectors = static_cast<uint32_t>(count);
    char reason[FatReasonBytes];
    facts.HasFat = FatOpenVolume(*volume, source, reason) == FatOpening::Opened;
    if (!facts.HasFat) {
        facts.NoFatReason = reason;
        // A disk without a readable FAT file system is no failure: its digests and sector runs
        // stand, with the reason in place of files.
        return true;
    }
    facts.Fat = volume->Layout.Type;
    facts.ClusterBytes = volume->Layout.SectorsPerCluster * 512;
    ListFiles(*volume, disk, facts);
    return true;
}

RecordResult WriteAcquisitionRecord(AcquisitionFacts& facts, const char* imageFile,
                                    const char* recordName, const OutputRules& rules) {
    RecordResult result;
    result.Name = imageFile;
    // The image is read before the output is begun, so an unreadable image leaves the record's
    // name untouched.
    if (!ReadDiskFacts(imageFile, facts, result.Error)) {
        result.End = RecordEnd::ImageUnreadable;
        return result;
    }
    IdentifyDrive(facts.DrivePath.c_str(), facts.Drive);
    facts.Version = QIV_VERSION;
    const std::string text = AcquisitionRecordText(facts);

    result.Name = recordName;
    StagedOutput& output = result.Output;
    // A record is made whole from its image: one a killed run left half written is made again, so
    // that the rescue the run named as the next step can write it.
    OutputRules recordRules = rules;
    recordRules.RemakeLeftWork = true;
    const uint16_t begun = StagedBegin(output, recordName, recordRules, result.Refusal);
    if (result.Refusal != OutputRefusal::None) {
        result.End = RecordEnd::Refused;
        return result;
    }
    if (begun != 0) {
        result.End = RecordEnd::WriteFailed;
        result.Error = output.File.Error != 0 ? output.File.Error : EIO;
        if (output.FailedName != nullptr) {
            result.Name = output.FailedName;
        }
        return result;
    }
    size_t stored = 0;
    uint16_t code = StagedWriteAt(output, 0, reinterpret_cast<const uint8_t*>(text.data()),
                                  text.size(), stored);
    // A write that stored fewer bytes without an error must not be committed; any code but 0 leads
    // to the discard below.
    if (code == 0 && stored != text.size()) {
        code = 1;
    }
    if (code == 0) {
        code = StagedCommit(output);
    }
    if (code != 0) {
        result.End = RecordEnd::WriteFailed;
        // Taken before the discard, while `output` still holds the error of the step that failed.
        result.Error = output.File.Error != 0 ? output.File.Error : EIO;
        StagedDiscard(output);
    }
    return result;
}

RecordResult RecordDiskToFile(const DiskToFileCopy& copy, const char* program,
                              const std::string& commandLine, time_t started) {
    RecordResult result;
    char recordName[FileNameCapacity];
    if (!RecordNameOf(copy.ImageName, recordName, sizeof recordName)) {
        result.End = RecordEnd::WriteFailed;
        result.Error = ENAMETOOLONG;
        result.Name = copy.ImageName;
        return result;
    }
    // Naming the drive and the image as inputs makes the staged output refuse a record name that
    // is either of them.
    const char* inputs[] = {copy.DrivePath, copy.ImageName};
    const OutputRules rules = {inputs, 2, false};
    AcquisitionFacts facts =
        FactsOfRun(program, commandLine, started, copy.DrivePath, copy.Geometry);
    facts.Retried = RetriedSectors(copy.Failures, nullptr, copy.TotalSectors);
    result = WriteAcquisitionRecord(facts, copy.ImageName, recordName, rules);
    // Compares addresses, not text: it asks whether Name points into this frame's buffer, on
    // success as well as on failure.
    if (result.Name == recordName) {
        result.Name = copy.ImageName; // recordName goes with this frame: say it by the image's
    }
    return result;
}

std::string RecordFailureText(const RecordResult& result) {
    std::string text = "the acquisition record was not written: ";
    switch (result.End) {
    case RecordEnd::Written:
        // A written record has no failure to tell, so the text is empty.
        return std::string();
    case RecordEnd::ImageUnreadable:
        return text + "the image could not be read back (" + ErrorText(result.Error) + ")";
    case RecordEnd::Refused:
        switch (result.Refusal) {
        case OutputRefusal::PartExists:
            return text + "its NAME.part is there from a run that did not finish; remove it";
        case OutputRefusal::Folder:
            return text + "a folder has its name";
        case OutputRefusal::BeingWritten:
            return text + "another program writes it";
        case OutputRefusal::DanglingLink:
            return text + "its name is a symbolic link that leads nowhere";
        case OutputRefusal::SameAsInput:
            return text + "its name is an input of this run";
        case OutputRefusal::ForeignFile:
            return text + "a file there is another user's, or others may write it";
        case OutputRefusal::Exists:
            return text + "a file of its name is there already";
        case OutputRefusal::SpecialFile:
        case OutputRefusal::None:
            break;
        }
        return text + "its name is no regular file";
    case RecordEnd::WriteFailed:
        break;
    }
    // Reached by WriteFailed, whose error may be 0 where the system named none.
    return text + ErrorText(result.Error != 0 ? result.Error : EIO);
}
