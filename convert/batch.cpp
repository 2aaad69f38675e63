// The loop of a box of disks: wait, name, rescue, check, record, file into the bag (batch.h).
#include "convert/batch.h"

#include "convert/batch_summary.h"
#include "convert/record_of_image.h"
#include "disk/floppy_formats.h"
#include "platform/drive_settings.h"
#include "platform/folder_files.h"
#include "platform/folder_walk.h"
#include "platform/keys.h"
#include "platform/medium.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// How often the drive is looked at while a disk is awaited.
constexpr int LookEveryMs = 500;

// The path under which a file of the current disk lives until AddToBag is given its name.
std::string InWork(const BatchCopy& copy, const std::string& name) {
    return copy.Bag.Work + "/" + name;
}

// A name is taken when either folder has it: data/ holds the disks already filed, and work/ may
// still hold what an interrupted or failed one left.
bool InBox(const BatchCopy& copy, const std::string& name) {
    return FileNameExists((copy.Bag.Data + "/" + name).c_str()) ||
           FileNameExists(InWork(copy, name).c_str());
}

// PREFIX-NNNN.QIV: its number, or 0.
int NumberOf(const std::string& prefix, const std::string& name) {
    const std::string head = prefix + "-";
    // The 5 is the shortest possible tail, one digit and ".QIV". With the prefix BOX, BOX-0012.QIV
    // leaves the tail 0012.QIV.
    if (name.rfind(head, 0) != 0 || name.size() < head.size() + 5) {
        return 0;
    }
    const std::string tail = name.substr(head.size());
    const size_t dot = tail.find('.');
    // The first dot must begin exactly ".QIV", and the first character that is no digit must be
    // that dot. So 0012.QIV gives 12, while 0012.QIV.map fails on its ending and 12A.QIV fails
    // because the A comes before the dot.
    if (dot == std::string::npos || dot == 0 || tail.compare(dot, std::string::npos, ".QIV") != 0 ||
        tail.find_first_not_of("0123456789") != dot) {
        return 0;
    }
    return atoi(tail.substr(0, dot).c_str());
}

// The length must exceed 4, so a bare ".QIV" does not count. The comparison takes upper case
// alone.
bool IsImageName(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".QIV") == 0;
}

// The next number: one past every PREFIX-NNNN.QIV in data/ or work/, and past the count of images
// there (named as typed, --ask), so a box goes on where an earlier run left it, and the image of a
// disk interrupted there is never taken over.
int FirstFreeNumber(const BatchCopy& copy) {
    int highest = 0;
    int images = 0;
    for (const std::string* folder : {&copy.Bag.Data, &copy.Bag.Work}) {
        FolderWalk walk;
        WalkFolder(folder->c_str(), walk);
        for (const std::string& name : walk.Names) {
            highest = std::max(highest, NumberOf(copy.Prefix, name));
            // The bool adds 1 for an image and 0 for any other file, so maps and records beside
            // the images are not counted.
            images += IsImageName(name);
        }
    }
    // With BOX-0001, BOX-0007 and an interrupted BOX-0008 the highest is 8 and the images are 3,
    // so the next is 9. With three images under typed names the highest is 0, and the count makes
    // the next one 4.
    return std::max(highest, images) + 1;
}

// Why the waiting ended. Stop is the operator's wish and leaves the outcome's End as it was, while
// Interrupted and Unusable are each turned by Batch into an end of their own.
enum class Wait : uint8_t { Disk, Stop, Interrupted, Unusable };

// Asks for the disk once, then looks at the drive until something happens. Each turn checks for an
// interruption first, then the drive, then the keys, so a disk that is already there is taken
// without waiting for the key timeout. `error` is filled by the look at the drive.
Wait WaitForDisk(BatchCopy& copy, BatchEvents& events, int& error) {
    events.InsertDisk(copy.Number);
    for (;;) {
        if (events.Interrupted()) {
            return Wait::Interrupted;
        }
        const MediumLook look = LookForNewDisk(copy.Watch, error);
        if (look == MediumLook::Unusable) {
            return Wait::Unusable;
        }
        if (look == MediumLook::NewDisk) {
            TakeDisk(copy.Watch);
            return Wait::Disk;
        }
        // This wait for a key is also the pause between two looks at the drive; without it the
        // loop would spin.
        const int key = events.KeyWithin(LookEveryMs);
        // The end of the input counts as a stop, since nobody could press q any more.
        if (key == 'q' || key == 'Q' || key == 0x04 || key == KeyInputEnded) {
            return Wait::Stop;
        }
        if (key == KeyBreak) {
            return Wait::Interrupted;
        }
    }
}

// The disk's name: PREFIX-NNNN.QIV, or one typed, with .QIV behind it where it has none.
bool NameDisk(BatchCopy& copy, BatchEvents& events, std::string& name) {
    // A numbered name is not checked against the box here: it relies on FirstFreeNumber and on
    // Batch moving the number on past every name that was used.
    if (!copy.Ask) {
        name = BoxImageName(copy.Prefix, copy.Number);
        return true;
    }
    for (;;) {
        if (!events.AskName(copy.Number, name)) {
            // No name was given. Batch asks events.Interrupted() afterwards to tell an
            // interruption from a plain stop.
            return false;
        }
        // An empty answer takes the numbered name, which still passes through the checks below
        // because a typed name may have used it already.
        if (name.empty()) {
            name = BoxImageName(copy.Prefix, copy.Number);
        } else if (name.find('.') == std::string::npos) {
            name += ".QIV";
        }
        const char* problem = BoxNameProblem(name);
        // The box is searched only for a name that passed BoxNameProblem, since one with a slash
        // in it would lead out of data/ and work/.
        if (problem == nullptr && InBox(copy, name)) {
            problem = "is in the box already";
        }
        if (problem == nullptr) {
            return true;
        }
        events.NameRefused(name, problem);
    }
}

// Removes the files of a dropped disk from work/. It must run before AddToBag is given these
// names, and it leaves data/ alone.
void Forget(const BatchCopy& copy, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        RemoveFileName(InWork(copy, name).c_str());
    }
}

void TakeFacts(BatchDisk& disk, const AcquisitionFacts& facts) {
    disk.Sectors = facts.Sectors;
    const FloppyFormat* format = FloppyFormatOfCount(facts.Sectors);
    // A sector count that belongs to no known floppy format is named by the count itself, in the
    // manner of "1000 sectors".
    disk.Format = format != nullptr ? format->Name : std::to_string(facts.Sectors) + " sectors";
    disk.HasFat = facts.HasFat;
    disk.NoFatReason = facts.NoFatReason;
    disk.Files = static_cast<int64_t>(facts.Files.size());
    // Folders are entries of this list too, so they count in Files and in FilesHit alike. One lost
    // sector is enough to make an entry hit.
    disk.FilesHit = std::count_if(facts.Files.begin(), facts.Files.end(),
                                  [](const RecordFile& f) { return FatLostSectors(f.Lost) > 0; });
    disk.Digests = facts.Digests;
}

// Tells Batch whether to go on, which is a separate matter from disk.End: a refused or dropped
// disk still returns Done, and the loop waits for the next one.
enum class Filed : uint8_t { Done, Stop, BagFailed };

// The disk in the drive, from its rescue into work/ to its files in data/.
Filed ImageDisk(BatchCopy& copy, BatchEvents& events, BatchDisk& disk, BatchOutcome& outcome) {
    disk.Started = time(nullptr);
    // Kept in `copy` because the rescue below holds a bare pointer into this string; it must not
    // change while that rescue is in use.
    copy.ImageName = InWork(copy, disk.Name);
    events.DiskStarts(disk);
    // Each disk starts with a fresh rescue state, so no sector map or failure count of the disk
    // before is carried over.
    copy.Rescue = std::make_unique<RescueCopy>();
    RescueCopy& rescue = *copy.Rescue;
    rescue.DrivePath = copy.DrivePath;
    rescue.ImageName = copy.ImageName.c_str();
    rescue.Retries = copy.Retries;
    const RescueOutcome rescued = Rescue(rescue, events);
    // The floppy driver's own retries back between disks: the next disk's rescue takes them over
    // anew, and the descriptor that held them must not stay open on the drive meanwhile.
    DriveGiveBackSettings();
    disk.Rescue = rescued.End;
    disk.Error = rescued.Error;
    if (rescued.End == RescueEnd::Interrupted) {
        disk.End = DiskEnd::Interrupted;
        // TakeFacts is not reached on this path, so the counts for the summary are taken from the
        // rescue itself. The files stay in work/ and are not added to the bag.
        disk.Sectors = rescue.Count;
        disk.Lost = MissingSectors(rescue);
        return Filed::Stop;
    }
    if (rescued.End != RescueEnd::Done) {
        events.RescueFailed(rescue, rescued);
        disk.End = DiskEnd::Refused;
        // One bad disk does not end the box; the loop stops here only if the operator has
        // interrupted as well.
        return events.Interrupted() ? Filed::Stop : Filed::Done;
    }
    disk.Lost = MissingSectors(rescue);

    // Collects the names of all files made for this disk, so that Forget or AddToBag later treats
    // them together. A file is added only after it was written.
    std::vector<std::string> names = {disk.Name};
    if (disk.Lost > 0) {
        const std::string map = disk.Name + ".map";
        if (!events.WriteMap(InWork(copy, map).c_str(), rescue)) {
            disk.End = DiskEnd::Refused;
            return Filed::Done;
        }
        names.push_back(map);
    }
    // The image read back: the record's facts come from the file, not from what the rescue
    // believes it wrote.
    AcquisitionFacts facts =
        FactsOfRun("qivtool", copy.CommandLine, disk.Started, copy.DrivePath, rescue.Geometry);
    facts.Retried = RetriedSectors(rescue.Failures, rescue.Good, rescue.Count);
    facts.ImageName = disk.Name;
    if (copy.Record) {
        const std::string record = disk.Name + ".dfxml";
        const std::string recordPath = InWork(copy, record);
        const char* inputs[] = {copy.DrivePath, copy.ImageName.c_str()};
        const OutputRules rules = {inputs, 2, false};
        const RecordResult result =
            WriteAcquisitionRecord(facts, copy.ImageName.c_str(), recordPath.c_str(), rules);
        if (result.End != RecordEnd::Written) {
            events.RecordFailed(result);
            disk.End = DiskEnd::Refused;
            return Filed::Done;
        }
        names.push_back(record);
    } else {
        // Without a record the facts are still needed for the summary, so the image is read all
        // the same. A failure is put into a RecordResult, which lets events report both branches
        // in the same way.
        int error = 0;
        if (!ReadDiskFacts(copy.ImageName.c_str(), facts, error)) {
            RecordResult result;
            result.End = RecordEnd::ImageUnreadable;
            result.Error = error;
            result.Name = copy.ImageName.c_str();
            events.RecordFailed(result);
            disk.End = DiskEnd::Refused;
            return Filed::Done;
        }
    }
    TakeFacts(disk, facts);

    std::string digest;
    int64_t bytes = 0;
    // This is the digest of the image file, not of the disk's bytes in facts.Digests, because the
    // lookup below compares it with what the bag lists for its files.
    const int error = BagFileDigest(copy.ImageName.c_str(), digest, bytes);
    if (error != 0) {
        outcome.End = BatchEnd::BagFailed;
        outcome.Bag.End = BagEnd::Failed;
        outcome.Bag.Name = copy.ImageName;
        outcome.Bag.Error = error;
        return Filed::BagFailed;
    }
    const std::string same = BagPathWithDigest(copy.Bag, digest);
    if (!same.empty()) {
        // Keeps what follows the last slash: data/BOX-0003.QIV becomes BOX-0003.QIV. Without a
        // slash rfind gives npos, and npos + 1 is 0, so the whole text is kept.
        disk.SameAs = same.substr(same.rfind('/') + 1);
        if (!events.KeepSameDisk(disk)) {
            Forget(copy, names);
            disk.End = DiskEnd::Dropped;
            return Filed::Done;
        }
    }
    // The last step, after the image was read back and its map and record were written, so a disk
    // refused earlier never reaches the bag.
    outcome.Bag = AddToBag(copy.Bag, names);
    if (outcome.Bag.End != BagEnd::Ready) {
        outcome.End = BatchEnd::BagFailed;
        return Filed::BagFailed;
    }
    disk.End = DiskEnd::Archived;
    return Filed::Done;
}

} // namespace

// Four digits are the least, not the most: 7 gives BOX-0007.QIV and 12345 gives BOX-12345.QIV,
// which NumberOf reads back as well.
std::string BoxImageName(const std::string& prefix, int number) {
    char digits[16];
    snprintf(digits, sizeof digits, "%04d", number);
    return prefix + "-" + digits + ".QIV";
}

// Returns null for a usable name, otherwise a phrase that continues a sentence beginning with the
// name. The phrases are literals, so the caller frees nothing.
const char* BoxNameProblem(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) {
        return "is no name of a file in the box (a path, or nothing)";
    }
    // This also rules out "." and "..", which are folders.
    if (name[0] == '.') {
        return "begins with a dot";
    }
    // With ".dfxml" behind it a name of 200 bytes grows to 206, still below the 255 that common
    // Linux file systems allow.
    if (name.size() > 200) {
        return "is longer than 200 bytes";
    }
    for (char c : name) {
        // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative
        // there, hence below 0x20, and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return "holds a control character";
        }
    }
    // ImageDisk names a disk's map and record by adding to the image name, so an image called
    // A.QIV.map could collide with the map of A.QIV.
    for (const char* suffix : {".part", ".map", ".dfxml"}) {
        const std::string end = suffix;
        if (name.size() >= end.size() &&
            name.compare(name.size() - end.size(), end.size(), end) == 0) {
            return "ends as the box's other files end";
        }
    }
    return nullptr;
}

// Opens the bag, then handles one disk a turn: wait, name, image, summary. Once the opening was
// tried, every way out closes the bag again. An end by the operator's stop or by the disk count
// sets no End and leaves the default in place.
BatchOutcome Batch(BatchCopy& copy, BatchEvents& events) {
    BatchOutcome outcome;
    // Nothing of the bag is made on a disk it would image: the folder, or the folder it goes in.
    const std::string inside = std::string(copy.Folder) + "/" + BagitFileName;
    if (OnFileSystemOf(copy.Folder, copy.DrivePath) ||
        OnFileSystemOf(inside.c_str(), copy.DrivePath)) {
        outcome.End = BatchEnd::FolderOnDisk;
        return outcome;
    }
    outcome.Bag = OpenBoxBag(copy.Bag, copy.Folder, copy.SoftwareAgent);
    if (outcome.Bag.End != BagEnd::Ready) {
        // A failure after files were already repaired means that the bag was being changed, which
        // is reported as BagFailed; everything else counts as a bag refused at the start.
        outcome.End = outcome.Bag.End == BagEnd::Failed && !copy.Bag.RepairedFiles.empty()
                          ? BatchEnd::BagFailed
                          : BatchEnd::BagRefused;
        CloseBoxBag(copy.Bag);
        return outcome;
    }
    for (const std::string& path : copy.Bag.RepairedFiles) {
        events.FileListed(path);
    }
    std::string before;
    const int read = ReadTagFile(copy.Bag, BoxSummaryName, before);
    // A missing summary is normal for a new box. Any other error ends the run, because the summary
    // is written anew after each disk and the earlier text would be lost.
    if (read != 0 && read != ENOENT) {
        outcome.End = BatchEnd::BagFailed;
        outcome.Bag.End = BagEnd::Failed;
        outcome.Bag.Name = copy.Bag.Folder + "/" + BoxSummaryName;
        outcome.Bag.Error = read;
        CloseBoxBag(copy.Bag);
        return outcome;
    }
    copy.Number = FirstFreeNumber(copy);
    WatchDrive(copy.Watch, copy.DrivePath);
    for (;;) {
        // A Count of 0 sets no limit. Refused and dropped disks are in copy.Disks too, so with a
        // Count of 2 one refused and one archived disk end the run.
        if (copy.Stop || (copy.Count > 0 && static_cast<int>(copy.Disks.size()) >= copy.Count)) {
            break;
        }
        const Wait wait = WaitForDisk(copy, events, outcome.Error);
        if (wait == Wait::Unusable) {
            outcome.End = BatchEnd::DriveUnusable;
            break;
        }
        if (wait == Wait::Interrupted) {
            outcome.End = BatchEnd::Interrupted;
            break;
        }
        if (wait == Wait::Stop) {
            break;
        }
        BatchDisk disk;
        disk.Number = copy.Number;
        if (!NameDisk(copy, events, disk.Name)) {
            outcome.End = events.Interrupted() ? BatchEnd::Interrupted : BatchEnd::Stopped;
            break;
        }
        const Filed filed = ImageDisk(copy, events, disk, outcome);
        disk.Ended = time(nullptr);
        copy.Disks.push_back(disk);
        events.DiskEnded(disk);
        // After every disk, so that a run that dies has its summary up to the disk before.
        const BagResult summary =
            WriteTagFile(copy.Bag, BoxSummaryName, SummaryText(before, copy.Disks));
        // If the disk itself already failed on the bag, that first failure stays in the outcome
        // and is not replaced by this one.
        if (summary.End != BagEnd::Ready && filed != Filed::BagFailed) {
            outcome.End = BatchEnd::BagFailed;
            outcome.Bag = summary;
            break;
        }
        // An archived or interrupted disk uses up its number; a dropped one gives it back. After
        // disk 5 is archived the next is 6, and if that one is dropped the next disk is 6 again.
        if (disk.End != DiskEnd::Dropped && disk.End != DiskEnd::Refused) {
            ++copy.Number;
        } else if (disk.End == DiskEnd::Refused && InBox(copy, disk.Name)) {
            ++copy.Number; // what the rescue left in work/ keeps its name
        }
        // Checked only after the summary was written, so the disk that ended the run is still
        // listed. ImageDisk has set the outcome already.
        if (filed == Filed::BagFailed) {
            break;
        }
        if (filed == Filed::Stop) {
            outcome.End = BatchEnd::Interrupted;
            break;
        }
    }
    CloseBoxBag(copy.Bag);
    return outcome;
}
