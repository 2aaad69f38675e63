// batch: a box of disks into one BagIt bag through the batch of the copy layer; here its prompts,
// its line for each disk, its refusals and its summary.
#include "convert/batch.h"
#include "convert/batch_summary.h"
#include "platform/keys.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "qivtool/complain.h"
#include "qivtool/json_report.h"
#include "qivtool/pending_output.h"
#include "qivtool/rescue_ending.h"
#include "qivtool/rescue_map.h"
#include "qivtool/rescue_progress.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Prompts and progress go to standard error, so that standard output holds a line for each disk
// and nothing else (or, with --json, the one document).
struct BatchScreen final : BatchEvents {
    const BatchOptions& Options;
    // Batch works on this same object while it calls the screen, so the methods find the current
    // image name, bag and rescue in it. Both references must outlive the screen.
    BatchCopy& Copy;
    // The one progress line shared by the callbacks: DiskStarts begins it, Progress redraws it,
    // and it is ended before a question, a broken rescue's complaint or the disk's result is
    // written.
    RescueProgress Line;
    BatchScreen(const BatchOptions& options, BatchCopy& copy) : Options(options), Copy(copy) {}

    void Progress(const RescueFigures& figures) override {
        ShowRescueProgress(Line, figures, false);
    }
    // The disk in hand's image is its own state: its map is written once, when the disk is done.
    bool SaveMap(const RescuePosition&, const RescueSector*, int32_t) override { return true; }
    void DriveSmallerThanDisk(int64_t driveSectors, int32_t count) override {
        ComplainDriveSmallerThanDisk(Options.Drive, driveSectors, count);
    }
    void ImageWriteFailed(int error) override {
        // A failure that comes without an errno is reported as EIO, so that the message never
        // gives the system's words for error 0.
        ComplainErrno(Copy.ImageName.c_str(), error != 0 ? error : EIO);
    }
    void DriverKeepsItsRetries(int error) override {
        ComplainDriverKeepsItsRetries(Options.Drive, error);
    }
    // This is the same pending signal that RunBatch later turns into the exit status.
    bool Interrupted() override { return PendingSignal() != 0; }

    void FileListed(const std::string& path) override {
        // The path is relative to the bag, so the folder is put before it to name the file as the
        // user can find it.
        const std::string name = Copy.Bag.Folder + "/" + path;
        Complain(name.c_str(), "listed in the manifest now: a batch that ended early had moved it "
                               "into the bag without listing it");
    }
    void InsertDisk(int number) override {
        fprintf(stderr, "insert disk %d, or press q\n", number);
        fflush(stderr);
    }
    int KeyWithin(int milliseconds) override {
        const int key = TerminalKeyWithin(milliseconds);
        // Where no key can ever come, sleeping takes the place of the key wait, so that a caller
        // polling for a disk keeps its pace. A wait of 250 gives usleep(250000), and the answer is
        // then the same as for a wait in which no key was pressed.
        if (key == KeyNoneCanCome) {
            usleep(static_cast<useconds_t>(milliseconds) * 1000);
            return KeyNone;
        }
        return key;
    }
    // Enter alone returns true with an empty name; the default shown in the prompt is not filled
    // in here, so the caller has to apply it. False means that no line could be read, and `name`
    // is then left as it was.
    bool AskName(int number, std::string& name) override {
        fprintf(stderr, "name of disk %d (Enter: %s): ", number,
                BoxImageName(Copy.Prefix, number).c_str());
        fflush(stderr);
        char line[256];
        const int got = TerminalReadLine(line, sizeof line);
        if (got < 0) {
            // The prompt has no line end of its own, so it is ended here before anything else is
            // written.
            fputc('\n', stderr);
            return false;
        }
        name = line;
        return true;
    }
    void NameRefused(const std::string& name, const char* why) override {
        Complain(name.c_str(), "%s; give another name", why);
    }
    void DiskStarts(const BatchDisk& disk) override {
        fprintf(stderr, "disk %d: reading into %s\n", disk.Number,
                ShownName(Copy.ImageName.c_str()).c_str());
        fflush(stderr);
        // The progress line begins only after the disk's heading has been written, so that it is
        // drawn below it.
        BeginRescueProgress(Line);
    }
    void RescueFailed(const RescueCopy& copy, const RescueOutcome& outcome) override {
        // A broken rescue has its progress line ended first, so that the complaint does not run
        // into it. For the other ends the line is left to DiskEnded.
        if (outcome.End == RescueEnd::Broken) {
            EndRescueProgress(Line, copy.Figures);
        }
        ComplainOfRescueEnd(copy, outcome);
    }
    bool WriteMap(const char* name, const RescueCopy& copy) override {
        RescuePosition position = copy.Position;
        // The whole text is made before the output is begun, so the pending file is open only for
        // the one write.
        const std::string text = MapfileText(copy.States, copy.Count, position, Options.CommandLine,
                                             time(nullptr), time(nullptr));
        const char* inputs[] = {Options.Drive, copy.ImageName};
        PendingOutput output;
        if (!BeginPendingOutput(name, inputs, 2, output)) {
            return false;
        }
        if (!WritePendingOutput(output, reinterpret_cast<const uint8_t*>(text.data()),
                                text.size())) {
            // After a failed write the pending output is given up, never committed, so a partial
            // map does not take the name. Each path out of here after a successful begin must
            // either abandon or commit.
            AbandonPendingOutput(output);
            return false;
        }
        return CommitPendingOutput(output);
    }
    void RecordFailed(const RecordResult& result) override {
        Complain(result.Name, "%s", RecordFailureText(result).c_str());
    }
    bool KeepSameDisk(const BatchDisk& disk) override {
        // The question needs a line of its own, so the progress line is ended here and not left to
        // DiskEnded.
        EndRescueProgress(Line, Copy.Rescue->Figures);
        fprintf(stderr, "disk %d is the same as %s (SHA-256 %s): keep it too? (y/N) ", disk.Number,
                ShownName(disk.SameAs.c_str()).c_str(), disk.Digests.Sha256.c_str());
        fflush(stderr);
        const int key = TerminalReadKey();
        // The key is echoed by hand, since a key wait turns the terminal's echo off. Only
        // printable keys are shown: y (0x79) appears as itself, while Escape (0x1B) or a negative
        // result appears as a blank.
        fprintf(stderr, "%c\n", key > 0x20 && key < 0x7F ? key : ' ');
        // Anything but y or Y means no, including Enter and a failed read, as the capital N in the
        // prompt promises.
        return key == 'y' || key == 'Y';
    }
    void DiskEnded(const BatchDisk& disk) override {
        // A dropped disk is passed over because KeepSameDisk has already ended its line. Rescue is
        // tested because a disk can end with no rescue to take figures from.
        if (disk.End != DiskEnd::Dropped && Copy.Rescue != nullptr) {
            EndRescueProgress(Line, Copy.Rescue->Figures);
        }
        // With --json the disks are gathered in Copy.Disks and written by ShowJson as one document
        // at the end; a line here would spoil it.
        if (Options.Json) {
            return;
        }
        printf("%s\n", DiskLine(disk, Options.Drive, Copy.Bag.Work).c_str());
        // Flushed for each disk, so that a reader at the other end of a pipe gets the line as soon
        // as the disk ends.
        fflush(stdout);
    }

    // What the disk was, in one line: its number and name, its format, the sectors lost, the files
    // hit, its digest.
    static std::string DiskLine(const BatchDisk& disk, const char* drive, const std::string& work) {
        std::string line = "disk " + std::to_string(disk.Number) + ": ";
        // Archived and dropped disks go on to the figures below the switch. Refused and
        // interrupted ones return from inside it, with the reason in place of the figures.
        switch (disk.End) {
        case DiskEnd::Archived:
            line += ShownName(disk.Name.c_str());
            break;
        case DiskEnd::Dropped:
            line += "not kept, the same as " + ShownName(disk.SameAs.c_str());
            break;
        case DiskEnd::Refused:
            return line + ShownName(disk.Name.c_str()) + ": " + DiskEndWords(disk);
        case DiskEnd::Interrupted:
            // The next step, as it works: a rescue goes on with the image in work/.
            return line + ShownName(disk.Name.c_str()) + ": " + DiskEndWords(disk) +
                   "; \"qivtool rescue " + ShownName(drive) + " " +
                   ShownName((work + "/" + disk.Name).c_str()) + "\" goes on with it";
        }
        line += ": " + disk.Format + ", " + std::to_string(disk.Lost) + " of " +
                std::to_string(disk.Sectors) + " sectors lost, ";
        // The file counts are given only where a FAT was found; one file hit out of one reads "1
        // file, 1 hit".
        if (disk.HasFat) {
            line += std::to_string(disk.Files) + (disk.Files == 1 ? " file, " : " files, ") +
                    std::to_string(disk.FilesHit) + " hit";
        } else {
            line += "no FAT file system";
        }
        line += ", SHA-256 " + disk.Digests.Sha256;
        // An archived disk can still equal an earlier one, when the user chose to keep it too. A
        // dropped disk has already said so at the start of its line.
        if (disk.End == DiskEnd::Archived && !disk.SameAs.empty()) {
            line += "; the same as " + ShownName(disk.SameAs.c_str());
        }
        return line;
    }
};

// These words are the "result" values of the JSON document, so programs reading it depend on their
// spelling.
const char* DiskEndKey(const BatchDisk& disk) {
    switch (disk.End) {
    case DiskEnd::Archived:
        return "archived";
    case DiskEnd::Dropped:
        return "dropped";
    case DiskEnd::Refused:
        return "refused";
    case DiskEnd::Interrupted:
        return "interrupted";
    }
    // Reached only by a value outside the four cases; a new DiskEnd needs its own case above.
    return "";
}

void ShowJson(const BatchCopy& copy, int signal) {
    // Made as an array from the start, so that a batch without disks writes [] and not null.
    nlohmann::json disks = nlohmann::json::array();
    for (const BatchDisk& disk : copy.Disks) {
        // Format, FAT and digests are null unless the disk was archived or dropped, the same two
        // ends for which DiskLine gives figures. The counts are written as numbers for every disk,
        // so a reader should look at "result" before trusting a 0.
        const bool read = disk.End == DiskEnd::Archived || disk.End == DiskEnd::Dropped;
        disks.push_back(
            {{"disk", disk.Number},
             {"image", disk.Name},
             {"result", DiskEndKey(disk)},
             {"words", DiskEndWords(disk)},
             {"format", read ? nlohmann::json(disk.Format) : nlohmann::json(nullptr)},
             {"sectors", disk.Sectors},
             {"lost", disk.Lost},
             {"fat", read ? nlohmann::json(disk.HasFat) : nlohmann::json(nullptr)},
             {"files", disk.Files},
             {"files_hit", disk.FilesHit},
             {"same_as",
              disk.SameAs.empty() ? nlohmann::json(nullptr) : nlohmann::json(disk.SameAs)},
             {"sha256", read ? nlohmann::json(disk.Digests.Sha256) : nlohmann::json(nullptr)},
             {"md5", read ? nlohmann::json(disk.Digests.Md5) : nlohmann::json(nullptr)}});
    }
    // "interrupted" holds the system's words for the signal, or null when none is pending.
    WriteJson({{"folder", copy.Bag.Folder},
               {"drive", copy.DrivePath},
               {"disks", disks},
               {"interrupted",
                signal != 0 ? nlohmann::json(strsignal(signal)) : nlohmann::json(nullptr)}});
}

// Tells why the bag could not be used. Name is the thing at fault, which may be the folder or a
// file in it, and only Failed carries an errno.
void ComplainOfBag(const BagResult& bag) {
    switch (bag.End) {
    case BagEnd::Ready:
        return;
    case BagEnd::Busy:
        Complain(bag.Name.c_str(), "another batch is filling this folder");
        return;
    case BagEnd::NotABag:
        Complain(bag.Name.c_str(), "holds other things and is no bag (no bagit.txt); give a new "
                                   "or empty folder, or a bag a batch made");
        return;
    case BagEnd::Unlisted:
        Complain(bag.Name.c_str(), "is in the bag's manifest and not in the bag: the bag has lost "
                                   "it; nothing is added to a bag that is not whole");
        return;
    case BagEnd::BadManifest:
        Complain(bag.Name.c_str(), "line %zu is no line of a manifest; nothing is added to it",
                 bag.Line);
        return;
    case BagEnd::Failed:
        ComplainErrno(bag.Name.c_str(), bag.Error);
        return;
    }
}

} // namespace

int RunBatch(const BatchOptions& options) {
    // The keys come from the controlling terminal, as diskqiv's do, its modes given back on every
    // way out; standard input answers only where there is none.
    TerminalStart();
    // The screen keeps a reference to this object and Batch fills it in, so it has to live until
    // the summary has been written.
    const auto copy = std::make_unique<BatchCopy>();
    copy->DrivePath = options.Drive;
    copy->Folder = options.Folder;
    copy->Prefix = options.Prefix;
    copy->Ask = options.Ask;
    copy->Retries = options.Retries;
    copy->Count = options.Count;
    copy->Record = options.Record;
    // This is TypedCommandLine, whereas WriteMap puts Options.CommandLine into the map; the two
    // are separate fields.
    copy->CommandLine = options.TypedCommandLine;
    // The two strings are joined by the compiler, so QIV_VERSION must be a string literal.
    copy->SoftwareAgent = "qivtool " QIV_VERSION;
    BatchScreen screen(options, *copy);
    // The whole run happens in this call, with the screen's methods called from inside it; what
    // follows only reports and chooses the exit status.
    const BatchOutcome outcome = Batch(*copy, screen);
    switch (outcome.End) {
    // Both ends are explained the same way, but only BagRefused returns before the summary. After
    // BagFailed the disks already done are still reported.
    case BatchEnd::BagRefused:
    case BatchEnd::BagFailed:
        ComplainOfBag(outcome.Bag);
        break;
    case BatchEnd::DriveUnusable:
        ComplainErrno(options.Drive, outcome.Error);
        break;
    case BatchEnd::FolderOnDisk:
        Complain(options.Folder, "is on the disk being imaged; the bag must be kept elsewhere");
        // Returns at once, without a summary or a JSON document.
        return 1;
    case BatchEnd::Stopped:
    case BatchEnd::Interrupted:
        break;
    }
    // A refused bag writes nothing to standard output, even with --json; the complaint on standard
    // error is all there is.
    if (outcome.End == BatchEnd::BagRefused) {
        return 1;
    }
    // Taken once, so that the JSON document and the exit status speak of the same signal.
    const int signal = PendingSignal();
    int archived = 0;
    bool allWhole = true;
    for (const BatchDisk& disk : copy->Disks) {
        // The comparison adds 1 or 0. A dropped disk is not counted but does not spoil allWhole
        // either. An archived disk without loss, a dropped one and an archived one with 2 sectors
        // lost give archived 2 and allWhole false, so the exit status is 1.
        archived += disk.End == DiskEnd::Archived;
        allWhole = allWhole && (disk.End == DiskEnd::Dropped ||
                                (disk.End == DiskEnd::Archived && disk.Lost == 0));
    }
    if (options.Json) {
        ShowJson(*copy, signal);
    } else {
        printf("%d disk%s into %s this run; summary in %s/%s\n", archived, archived == 1 ? "" : "s",
               ShownName(copy->Bag.Folder.c_str()).c_str(),
               ShownName(copy->Bag.Folder.c_str()).c_str(), BoxSummaryName);
    }
    if (signal != 0) {
        // The shell's convention for a program ended by a signal: SIGINT, which is 2, gives 130.
        // It comes before the other results, even when every disk was whole.
        return 128 + signal;
    }
    // Success needs both a batch that was stopped in the ordinary way and no disk refused,
    // interrupted or archived with losses. A batch stopped before its first disk also gives 0,
    // since allWhole starts true.
    return outcome.End == BatchEnd::Stopped && allWhole ? 0 : 1;
}
