// restore: an image written onto a disk through the restore of the copy layer, every track read
// back; here its progress line, its refusals, one line a way it can end, and its report.
#include "convert/restore.h"
#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/drive_source.h"
#include "qivtool/filled_words.h"
#include "qivtool/json_report.h"
#include "qivtool/sector_runs.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
// Without force, the line is redrawn at most four times a second.
constexpr auto RedrawInterval = std::chrono::milliseconds(250);

// One line on standard error while the restore runs, on a terminal only: a log or a pipe gets
// the report alone.
struct RestoreScreen final : RestoreEvents {
    // Asked once, when the screen is made; when it is false, Draw and End print nothing for the
    // whole run.
    const bool Shown = StandardErrorIsTerminal();
    // Set when RunRestore makes the screen, just before Restore, so Seconds covers the whole
    // restore, formatting included.
    const Clock::time_point Started = Clock::now();
    Clock::time_point LastDrawn;
    bool Drawn = false;
    // The figures last reported, for the line drawn at the end.
    bool Formatting = false;
    // Count and Of are tracks while Formatting is set and sectors afterwards, so the three are
    // always changed together, before Draw.
    int32_t Count = 0;
    int32_t Of = 0;
    int32_t NotHeld = 0;
    int32_t Rewrites = 0;

    // Unless `force`, at most a few times a second: a terminal is no log.
    void Draw(bool force) {
        // The first line is drawn without waiting, because LastDrawn means nothing until Drawn is
        // set.
        if (!Shown || (!force && Drawn && Clock::now() - LastDrawn < RedrawInterval)) {
            return;
        }
        char line[160];
        if (Formatting) {
            snprintf(line, sizeof line, "formatting: track %" PRId32 " of %" PRId32, Count, Of);
        } else {
            // The percentage is 0.0 while the total is still 0, which avoids a division by zero;
            // 1440 of 2880 sectors show as 50.0%.
            snprintf(line, sizeof line,
                     "written and read back: %" PRId32 " of %" PRId32 " sectors  %5.1f%%  would "
                     "not hold %" PRId32 "  tracks written again %" PRId32,
                     Count, Of, Of > 0 ? 100.0 * Count / Of : 0.0, NotHeld, Rewrites);
        }
        // Never into the last column, so that a redraw stays on its row.
        const int columns = StandardErrorColumns();
        // On 80 columns the line gets 79 characters; a reported width of 1 or less also gives 79.
        const size_t room = static_cast<size_t>(columns > 1 ? columns - 1 : 79);
        // Cuts the line at the room there is. The smaller of the two limits keeps the index inside
        // the buffer on a terminal wider than 160 columns; behind a line that is already shorter
        // the extra terminator changes nothing.
        line[std::min(room, sizeof line - 1)] = '\0';
        // Returns to the start of the row, writes the line and erases what a longer one left
        // behind. There is no newline, so the flush makes sure it appears now.
        fprintf(stderr, "\r%s\x1b[K", line);
        fflush(stderr);
        Drawn = true;
        LastDrawn = Clock::now();
    }
    // The last figures, and the line ended before the report.
    void End() {
        // If no line was ever drawn there is none to end, and a newline would only leave an empty
        // row before the report or the refusal.
        if (Shown && Drawn) {
            Draw(true);
            fputc('\n', stderr);
            fflush(stderr);
        }
        // Makes a second call do nothing.
        Drawn = false;
    }
    double Seconds() const { return std::chrono::duration<double>(Clock::now() - Started).count(); }

    // Nothing is drawn yet; the line waits for the first figures.
    void RestoreStarts(int32_t, int32_t) override {}
    void TrackFormatted(int32_t formatted, int32_t tracks) override {
        Formatting = true;
        Count = formatted;
        Of = tracks;
        // The first track is shown at once, the later ones no more often than the interval allows.
        Draw(formatted == 1);
    }
    void SectorsDone(int32_t done, int32_t total, int32_t notHeld, int32_t rewrites) override {
        // The first figures of the writing replace the format's at once.
        const bool first = Formatting || !Drawn;
        // Cleared only after first has looked at it; the other way round, the change from
        // formatting to writing could wait out the interval.
        Formatting = false;
        Count = done;
        Of = total;
        NotHeld = notHeld;
        Rewrites = rewrites;
        Draw(first);
    }
    // Lets the restore ask whether a signal has arrived; RunRestore later reads the same pending
    // signal for its exit status.
    bool Interrupted() override { return PendingSignal() != 0; }
};

enum class Named : uint8_t { Drive, Image };

// One row of the table. A nullptr in Words asks for the errno's words, while an empty string marks
// an end that ComplainOfRestoreEnd handles before it looks at the words: Done, Interrupted and
// DriveBusy.
struct RestoreEnding {
    RestoreEnd End;
    Named Who;
    const char* Words; // nullptr: the system's words for the errno
};

// In the order of RestoreEnd; {figure}s are filled in.
constexpr RestoreEnding Endings[] = {
    {RestoreEnd::Done, Named::Image, ""},
    {RestoreEnd::Interrupted, Named::Image, ""},
    {RestoreEnd::ImageNotFound, Named::Image, "no such image file"},
    {RestoreEnd::ImageNotAFile, Named::Image, "not a regular file; an image is one"},
    {RestoreEnd::ImageIsDrive, Named::Image, "is the drive itself; the image must be another file"},
    {RestoreEnd::ImageBusy, Named::Image,
     "being written by another program (a rescue or diskqiv); try again when it has ended"},
    {RestoreEnd::ImageFailed, Named::Image, nullptr},
    {RestoreEnd::NoImageCount, Named::Image,
     "its header count is no disk's sector count; nothing was written"},
    {RestoreEnd::BadRecord, Named::Image,
     "record {record} (sector {sector}) {record fault}; nothing was written"},
    {RestoreEnd::HeaderDisagrees, Named::Image,
     "its header count is not the count its boot sector gives; nothing was written"},
    {RestoreEnd::ImageChanged, Named::Image,
     "changed while it was written: a batch read for the writing is not the one proved"},
    {RestoreEnd::DriveBusy, Named::Drive, ""},
    {RestoreEnd::DriveBeingRead, Named::Drive,
     "being read by another program; try again when it has ended"},
    {RestoreEnd::NoDisk, Named::Drive, "{no disk}"},
    {RestoreEnd::DriveTooSmall, Named::Drive,
     "has room for {given} of the image's {count} sectors; nothing was written"},
    {RestoreEnd::OtherSize, Named::Drive,
     "holds a disk of {given} sectors, the image {count}; {other size}"},
    {RestoreEnd::NoFormatNamed, Named::Image,
     "its boot sector names no floppy format to format the disk in; name one with --geometry "
     "NAME ({formats})"},
    {RestoreEnd::GeometryDiffers, Named::Image,
     "holds {count} sectors, not the {named count} of --geometry {named}; nothing was written"},
    {RestoreEnd::CannotFormat, Named::Drive,
     "not a drive of the PC floppy driver: only those format; restore it without --format"},
    {RestoreEnd::FormatFailed, Named::Drive, "{format failed}"},
    {RestoreEnd::WriteFailed, Named::Drive, "{write failed}"},
    {RestoreEnd::ReadBackFailed, Named::Drive, "{read back failed}"},
    {RestoreEnd::DriveGeometryDiffers, Named::Drive, "{geometry}"},
    {RestoreEnd::NoDriveFormat, Named::Drive,
     "no format of the floppy driver's table that this drive reads is the image's {format}; "
     "nothing was written"},
    {RestoreEnd::GeometryRefused, Named::Drive,
     "the floppy driver would not be set to the image's format {format} ({error}); nothing was "
     "written"},
};

// ComplainOfRestoreEnd uses the RestoreEnd as an index into Endings, so row k must hold the
// enumerator with value k; a row out of place stops the build instead of giving the wrong reason.
constexpr bool EveryEndInItsRow() {
    for (size_t k = 0; k < std::size(Endings); ++k) {
        if (static_cast<size_t>(Endings[k].End) != k) {
            return false;
        }
    }
    // Catches rows missing at the end, which the loop cannot see. GeometryRefused has to stay the
    // last enumerator for this to hold.
    return std::size(Endings) == static_cast<size_t>(RestoreEnd::GeometryRefused) + 1;
}
static_assert(EveryEndInItsRow(), "one row for each way a restore ends, in order");

// A failure that left no errno is reported as an input/output error, since the words for 0 would
// say that all went well.
std::string SystemWords(int error) {
    return strerror(error != 0 ? error : EIO);
}

// Serves both the {formats} figure and the complaint about an unknown --geometry, so the two
// always offer the same names.
std::string FormatList() {
    std::string list;
    unsigned count = 0;
    const FloppyFormat* formats = FloppyFormats(count);
    for (unsigned k = 0; k < count; ++k) {
        list += (k == 0 ? "" : ", ");
        list += formats[k].Name;
    }
    return list;
}

// Two findings point to a disk that formatting may make usable, and their words suggest --format.
// Any other finding is told with the system's words alone.
std::string NoDiskWords(const RestoreOutcome& outcome) {
    switch (outcome.Finding) {
    case DiskFinding::NoFormatFound:
        return "the disk reads in no format the floppy driver knows: never formatted, or its "
               "boot sector damaged; --format formats it to the image's format first";
    case DiskFinding::NotFormatted:
        return "its first sector does not read (" + SystemWords(outcome.Error) +
               "): a disk never formatted, or a damaged one; --format formats it first";
    default:
        return "no disk to write (" + SystemWords(outcome.Error) + ")";
    }
}

// Gives the text for one name in braces. Some figures are a number or a format's name, others a
// whole clause that depends on the outcome, for rows whose words cannot be fixed in the table.
std::string Figure(std::string_view name, const RestoreCopy& copy, const RestoreOutcome& outcome) {
    if (name == "count") {
        return std::to_string(copy.TotalSectors);
    }
    if (name == "given") {
        return std::to_string(outcome.Given);
    }
    if (name == "record") {
        return std::to_string(outcome.Record);
    }
    if (name == "sector") {
        // Record 0 is the header, so sectors lie one record further on: record 19 holds sector 18.
        return std::to_string(outcome.Record - 1);
    }
    // Tells a placeholder that a rescue left for an unread sector from a record whose data does
    // not match its checksum.
    if (name == "record fault") {
        return outcome.RecordNotRead ? "holds no sector: a rescue could not read it"
                                     : "has a bad checksum";
    }
    if (name == "no disk") {
        return NoDiskWords(outcome);
    }
    // The advice depends on what was already asked for: with --format given only --force is still
    // needed, without it both are named.
    if (name == "other size") {
        return copy.Format ? "--force formats it over that file system"
                           : "--format formats it to the image's size (with --force, over that "
                             "file system)";
    }
    if (name == "geometry") {
        return copy.GeometryText;
    }
    // The null check is needed because a std::string must not be made from a null pointer; the
    // same holds for the named format below.
    if (name == "format") {
        return copy.ImageFormat != nullptr ? copy.ImageFormat->Name : "";
    }
    if (name == "error") {
        return SystemWords(outcome.Error);
    }
    if (name == "formats") {
        return FormatList();
    }
    if (name == "named") {
        return copy.Named != nullptr ? copy.Named->Name : "";
    }
    if (name == "named count") {
        return std::to_string(copy.Named != nullptr ? copy.Named->TotalSectors : 0);
    }
    if (name == "format failed") {
        // 2880 sectors at 18 a track make 160 tracks, numbered 0 to 159. The cast keeps the
        // division signed, and SectorsPerTrack must not be 0 here.
        const int32_t tracks = copy.TotalSectors / static_cast<int32_t>(copy.SectorsPerTrack);
        // Write protection is tested before the track number, as it concerns the whole disk and
        // not one track.
        if (outcome.Error == EROFS) {
            return "the disk is write-protected; nothing was formatted";
        }
        // A track number at or past the count, such as 160 of 160, names no track of the disk, so
        // the failure is laid to the end of the format.
        if (outcome.Track >= tracks) {
            return "the format did not end (" + SystemWords(outcome.Error) + ")";
        }
        // With 2 heads, track 159 is cylinder 79, head 1: the quotient gives the cylinder and the
        // remainder the head.
        return "track " + std::to_string(outcome.Track) + " (cylinder " +
               std::to_string(outcome.Track / static_cast<int32_t>(copy.Heads)) + ", head " +
               std::to_string(outcome.Track % static_cast<int32_t>(copy.Heads)) +
               ") would not format (" + SystemWords(outcome.Error) + ")";
    }
    if (name == "write failed") {
        // A protected disk refuses every sector alike, so no sector number is given.
        if (outcome.Error == EROFS) {
            return "the disk is write-protected (" + SystemWords(outcome.Error) + ")";
        }
        return "sector " + std::to_string(outcome.Sector) + " would not write (" +
               SystemWords(outcome.Error) + ")";
    }
    if (name == "read back failed") {
        return "sector " + std::to_string(outcome.Sector) + " would not read back (" +
               SystemWords(outcome.Error) + ")";
    }
    // A {figure} used in the table needs a branch above, or its name ends up here.
    return UnknownFigure(name);
}

std::string Filled(const char* words, const RestoreCopy& copy, const RestoreOutcome& outcome) {
    return FilledWords(words, [&](std::string_view name) { return Figure(name, copy, outcome); });
}

// Says why the restore did not run or stopped; false when there is a report to give.
bool ComplainOfRestoreEnd(const RestoreCopy& copy, const RestoreOutcome& outcome) {
    // These two leave a report to give; an interruption before the first write is sorted out by
    // RunRestore.
    if (outcome.End == RestoreEnd::Done || outcome.End == RestoreEnd::Interrupted) {
        return false;
    }
    const RestoreEnding& ending = Endings[static_cast<size_t>(outcome.End)];
    const char* name = ending.Who == Named::Drive ? copy.DrivePath : copy.ImageName;
    // Has to come before the general case, because this row's words are empty and the line would
    // have no reason in it.
    if (outcome.End == RestoreEnd::DriveBusy) {
        ComplainOfDriveBeingWritten(name);
    } else if (outcome.End == RestoreEnd::ImageFailed && outcome.Code == CodeShortRead) {
        // A short read is not a system error, so the errno's words would mislead; this is said in
        // place of the ImageFailed row's.
        Complain(name, "is cut short: it ends before the last record its header count calls for; "
                       "nothing was written");
    } else if (ending.Words == nullptr) {
        // Only ImageFailed has no words of its own; an errno of 0 becomes EIO here too.
        ComplainErrno(name, outcome.Error != 0 ? outcome.Error : EIO);
    } else {
        Complain(name, "%s", Filled(ending.Words, copy, outcome).c_str());
    }
    return true;
}

// Null when the image matches no named format; ShowJson turns that into a JSON null.
const char* FormatName(const RestoreCopy& copy) {
    return copy.ImageFormat != nullptr ? copy.ImageFormat->Name : nullptr;
}

void ShowText(const RestoreCopy& copy, double seconds, int signal) {
    // Lists the sectors that would not hold ahead of the summary, asking the lambda about each
    // sector number.
    PrintSectorRuns(
        copy.TotalSectors, [&](int64_t k) { return copy.NotHeld[k]; }, "would not hold");
    // Done counts the sectors that would not hold as well, so they are taken off: 2880 done with 3
    // not held leaves 2877.
    const int32_t held = copy.Done - copy.NotHeldCount;
    printf("%s: %s from %s: %" PRId32 " of %" PRId32 " sectors written and read back as written",
           ShownName(copy.DrivePath).c_str(),
           signal == 0 && copy.NotHeldCount == 0 ? "restored" : "NOT restored whole",
           ShownName(copy.ImageName).c_str(), held, copy.TotalSectors);
    if (copy.NotHeldCount > 0) {
        printf(", %" PRId32 " would not hold", copy.NotHeldCount);
    }
    printf("; ");
    if (copy.Format) {
        printf("%" PRId32 " tracks formatted %s first, ", copy.TracksFormatted, FormatName(copy));
    }
    printf("%" PRId32 " track%s written again, %.1f s\n", copy.Rewrites,
           copy.Rewrites == 1 ? "" : "s", seconds);
    // An interruption is told first, because the sentence below about the disk holding the rest of
    // the image is true only of a run that reached its end.
    if (signal != 0) {
        printf("interrupted by %s\n", strsignal(signal));
    } else if (copy.NotHeldCount > 0) {
        printf("the disk holds the image but for the sectors that would not hold\n");
    }
}

void ShowJson(const RestoreCopy& copy, double seconds, int signal) {
    // Made as an array from the start, so that a restore without such sectors reports an empty
    // list and not null.
    nlohmann::json notHeld = nlohmann::json::array();
    for (int32_t k = 0; k < copy.TotalSectors; ++k) {
        if (copy.NotHeld[k]) {
            notHeld.push_back(k);
        }
    }
    const char* format = FormatName(copy);
    // The three counts add up to the total: with 1440 of 2880 done and 2 not held they are 1438, 2
    // and 1440. "whole" asks for all sectors done as well as none lost and no signal.
    WriteJson(
        {{"drive", copy.DrivePath},
         {"image", copy.ImageName},
         {"sectors", copy.TotalSectors},
         {"format", format != nullptr ? nlohmann::json(format) : nlohmann::json(nullptr)},
         {"sectors_per_track", copy.SectorsPerTrack},
         {"heads", copy.Heads},
         {"formatted_tracks", copy.TracksFormatted},
         {"rewrites_allowed", copy.RewritesAllowed},
         {"tracks_written_again", copy.Rewrites},
         {"whole", signal == 0 && copy.NotHeldCount == 0 && copy.Done == copy.TotalSectors},
         {"interrupted", signal != 0 ? nlohmann::json(strsignal(signal)) : nlohmann::json(nullptr)},
         {"counts",
          {{"written_and_read_back", copy.Done - copy.NotHeldCount},
           {"not_held", copy.NotHeldCount},
           {"not_written", copy.TotalSectors - copy.Done}}},
         {"not_held_sectors", notHeld},
         {"seconds", seconds}});
}

} // namespace

// Returns 0 when every sector held, 1 for a refusal, a failure or sectors that would not hold, 2
// for an unknown format name, and 128 plus the signal's number when interrupted.
int RunRestore(const RestoreOptions& options) {
    const auto copy = std::make_unique<RestoreCopy>();
    copy->DrivePath = options.Drive;
    copy->ImageName = options.Image;
    copy->Format = options.Format;
    copy->Force = options.Force;
    copy->RewritesAllowed = options.Rewrites;
    // An unknown name ends the run here, before Restore is called and so before the drive is
    // touched. Without --geometry, Named is not set here.
    if (!options.Geometry.empty()) {
        copy->Named = FloppyFormatNamed(options.Geometry.c_str());
        if (copy->Named == nullptr) {
            fprintf(stderr, "qivtool: --geometry %s: no such floppy format (%s)\n",
                    ShownText(options.Geometry).c_str(), FormatList().c_str());
            fprintf(stderr, "Try 'qivtool --help' for more information.\n");
            return 2;
        }
    }
    RestoreScreen screen;
    const RestoreOutcome outcome = Restore(*copy, screen);
    // Must come before any complaint or report, which would otherwise continue on the row of the
    // progress line.
    screen.End();
    // Stays 0 for a restore that reached its end even if a signal came in late, so that such a run
    // is not reported as interrupted.
    const int signal = outcome.End == RestoreEnd::Interrupted ? PendingSignal() : 0;
    if (ComplainOfRestoreEnd(*copy, outcome)) {
        // Added after the reason itself, because a failure in the middle of writing leaves a disk
        // that is neither the old one nor the image.
        if (outcome.DiskPartlyWritten) {
            Complain(options.Drive, "the disk now holds only part of the image");
        }
        return 1;
    }
    if (outcome.End == RestoreEnd::Interrupted && !outcome.DiskPartlyWritten) {
        // Stopped before its first write: the disk is as it was, and there is nothing to report.
        Complain(options.Drive, "interrupted by %s before the first write; the disk is as it was",
                 strsignal(signal));
        // The shell's convention for a run ended by a signal: SIGINT, number 2, gives 130.
        return 128 + signal;
    }
    if (options.Json) {
        ShowJson(*copy, screen.Seconds(), signal);
    } else {
        ShowText(*copy, screen.Seconds(), signal);
    }
    // Only an interruption after the first write gets this far with a signal; the report is
    // already out, and this warning follows on standard error.
    if (signal != 0) {
        Complain(options.Drive, "the disk now holds only part of the image");
        return 128 + signal;
    }
    return copy->NotHeldCount == 0 ? 0 : 1;
}
