#pragma once
// A box of disks imaged one after another into one BagIt bag (box_bag.h): each disk waited for,
// rescued as a rescue does (bounded retries, so one bad disk never stops the box), its image
// verified, its acquisition record and (where sectors were lost) its map written beside it, then
// the three moved into the bag's data/ together and listed. Here the value that carries a batch,
// the events it reports, the outcome it returns, and the loop.
#include "convert/acquisition_record.h"
#include "convert/box_bag.h"
#include "convert/record_of_image.h"
#include "convert/rescue.h"
#include "platform/medium_watch.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// How one disk of the box ended.
enum class DiskEnd : uint8_t {
    Archived,    // in the bag's data/, with its record (and its map where sectors were lost)
    Dropped,     // the same disk as one in the box, and not to be kept twice
    Refused,     // the rescue did not run, or broke off: nothing of it is in the bag
    Interrupted, // a signal stopped its rescue: its image stays in work/, to be gone on with
};

struct BatchDisk {
    int Number = 0;   // the disk's number in the box, from 1
    std::string Name; // "DISK-0003.QIV"
    DiskEnd End = DiskEnd::Archived;
    RescueEnd Rescue = RescueEnd::Done;
    int Error = 0; // the rescue's errno, where it named one
    int64_t Sectors = 0;
    int64_t Lost = 0;   // sectors never read
    std::string Format; // "1.44M", or the sector count's words where no format has it
    bool HasFat = false;
    std::string NoFatReason;
    int64_t Files = 0;    // files and folders on its FAT file system
    int64_t FilesHit = 0; // of them, those that lost sectors
    DigestPair Digests;   // of the disk, zeros for the sectors not read
    std::string SameAs;   // the image in the box it equals, where it does
    time_t Started = 0;
    time_t Ended = 0;
};

struct BatchEvents : RescueEvents {
    // The open of the bag listed a file a run that died had left unlisted in data/.
    virtual void FileListed(const std::string& path) = 0;
    // Disk `number` is awaited.
    virtual void InsertDisk(int number) = 0;
    // A key within `milliseconds`, as TerminalKeyWithin gives it.
    virtual int KeyWithin(int milliseconds) = 0;
    // The name of disk `number`'s image, typed (--ask): false when none came (the end of input,
    // a signal).
    virtual bool AskName(int number, std::string& name) = 0;
    // A name typed that cannot be an image of the bag: why.
    virtual void NameRefused(const std::string& name, const char* why) = 0;
    virtual void DiskStarts(const BatchDisk& disk) = 0;
    // The rescue refused the disk, or broke off: why, in words (the copy's facts and the outcome).
    virtual void RescueFailed(const RescueCopy& copy, const RescueOutcome& outcome) = 0;
    // Writes the map of the rescue just ended under `name` (the rescue's final states); false, the
    // reason said, when it could not be written.
    virtual bool WriteMap(const char* name, const RescueCopy& copy) = 0;
    // The record could not be written: why.
    virtual void RecordFailed(const RecordResult& result) = 0;
    // The disk is the same as `disk.SameAs` already in the box: true to keep it all the same.
    virtual bool KeepSameDisk(const BatchDisk& disk) = 0;
    // The disk's end, with what it was.
    virtual void DiskEnded(const BatchDisk& disk) = 0;

  protected:
    ~BatchEvents() = default;
};

struct BatchCopy {
    // What the batch is given.
    const char* DrivePath = nullptr;
    const char* Folder = nullptr;
    std::string Prefix = "DISK";
    bool Ask = false; // a name typed for each disk instead of PREFIX-NNNN
    int Retries = 20;
    int Count = 0; // the most disks this run takes; 0: until told to stop
    bool Record = true;
    std::string CommandLine; // the words as given, for the records
    std::string SoftwareAgent;

    BoxBag Bag;
    MediumWatch Watch;
    int Number = 0;               // the number the next disk gets
    std::vector<BatchDisk> Disks; // this run's
    bool Stop = false;            // asked to stop after the disk in hand
    // The one rescue, its state made anew for each disk.
    std::unique_ptr<RescueCopy> Rescue;
    std::string ImageName; // the disk in hand's image, in work/
};

enum class BatchEnd : uint8_t {
    Stopped,       // q, the end of input, or --count disks
    Interrupted,   // a signal
    BagRefused,    // the folder could not be opened as a bag: Bag says why
    BagFailed,     // writing to the bag failed: Bag says why; the disks before are in it
    DriveUnusable, // the drive's path is no drive: Error
    FolderOnDisk,  // the folder is on the file system of the disk in the drive
};

struct BatchOutcome {
    BatchEnd End = BatchEnd::Stopped;
    BagResult Bag;
    int Error = 0;
};

BatchOutcome Batch(BatchCopy& copy, BatchEvents& events);

// The name of disk `number` in the box: PREFIX-0001.QIV.
std::string BoxImageName(const std::string& prefix, int number);
// Why `name` cannot be an image's name in the bag (a path, a name too long, a hidden or a work
// name), or nullptr when it can.
const char* BoxNameProblem(const std::string& name);
