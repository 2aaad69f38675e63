// The line each way a rescue can end says, from one table (rescue_ending.h).
#include "qivtool/rescue_ending.h"

#include "image/reader.h"
#include "qivtool/complain.h"
#include "qivtool/drive_source.h"
#include "qivtool/filled_words.h"
#include "qivtool/pending_output.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// Whose name the line begins with.
enum class Named : uint8_t { Drive, Image };

// Chooses the branch ComplainOfRescueEnd takes for a row. Only Words reads the row's text; the
// other kinds either print nothing here or leave the wording to a shared helper.
enum class Said : uint8_t {
    Nothing,     // no refusal: the report follows
    AlreadySaid, // said where it happened
    Words,       // the row's words, each {figure} in them filled in
    SystemError, // the system's words for the errno
    DriveBusy,   // the line of every command that finds the disk being written
    ForeignFile, // the line of every output that another user may change
};

// One row of the table. A row that leaves Words out gets nullptr, which holds only as long as its
// How is not Said::Words, the one kind whose text is read.
struct RescueEnding {
    RescueEnd End;
    Said How;
    Named Who;
    const char* Words = nullptr;
};

// In the order of RescueEnd.
constexpr RescueEnding Endings[] = {
    {RescueEnd::Done, Said::Nothing, Named::Image},
    {RescueEnd::Interrupted, Said::Nothing, Named::Image},
    {RescueEnd::DriveFailed, Said::SystemError, Named::Drive},
    {RescueEnd::DriveBusy, Said::DriveBusy, Named::Drive},
    {RescueEnd::ImageIsDrive, Said::Words, Named::Image,
     "is the drive itself; the image must be another file"},
    {RescueEnd::ImageOnDisk, Said::Words, Named::Image,
     "is on the disk being rescued; the image must be written elsewhere"},
    {RescueEnd::DanglingLink, Said::Words, Named::Image,
     "a symbolic link that leads nowhere; nothing is written through it"},
    {RescueEnd::ImageFailed, Said::SystemError, Named::Image},
    {RescueEnd::ImageNotAFile, Said::Words, Named::Image,
     "not a regular file; a rescue writes its image into one"},
    {RescueEnd::ImageBusy, Said::Words, Named::Image,
     "being written by another program (a rescue or diskqiv); try again when it has ended"},
    {RescueEnd::ImageForeign, Said::ForeignFile, Named::Image},
    {RescueEnd::HeaderZeroButData, Said::Words, Named::Image,
     "its header count is 0, and it holds more than an unfinished rescue leaves; not an image a "
     "rescue can go on with"},
    {RescueEnd::NoDiskCount, Said::Words, Named::Image,
     "the header count {count} is no disk's sector count; not an image a rescue can go on with"},
    {RescueEnd::ImageTooLong, Said::Words, Named::Image,
     "{length} bytes, longer than the {length of count} of {count} sectors; not an image a "
     "rescue can go on with"},
    {RescueEnd::OtherBootSector, Said::Words, Named::Drive,
     "holds another disk: its boot sector is not the one in {image}"},
    {RescueEnd::SectorsDiffer, Said::Words, Named::Image,
     "holds {count} sectors, not the {given} that --sectors gives"},
    {RescueEnd::OtherCount, Said::Words, Named::Drive,
     "holds another disk: its boot sector gives {given} sectors, the image {count}"},
    {RescueEnd::OtherSector, Said::Words, Named::Drive,
     "holds another disk: its sector {given} is not the one in {image}"},
    {RescueEnd::CountUnknown, Said::Words, Named::Drive,
     "the disk's sector count is not known: {boot sector}, and the drive's size fits no floppy "
     "format; give it with --sectors N"},
    {RescueEnd::GeometryDiffers, Said::Words, Named::Drive, "{geometry}"},
    {RescueEnd::Broken, Said::AlreadySaid, Named::Image},
};

// Proves at compile time that a RescueEnd can be used directly as an index into Endings: row k
// must hold the enumerator with value k, so two swapped rows stop the build.
constexpr bool EveryEndInItsRow() {
    for (size_t k = 0; k < std::size(Endings); ++k) {
        if (static_cast<size_t>(Endings[k].End) != k) {
            return false;
        }
    }
    // The loop alone would accept a table that lacks its last rows, so the length is checked too.
    // Broken has to stay the last enumerator, since the length is measured from it.
    return std::size(Endings) == static_cast<size_t>(RescueEnd::Broken) + 1;
}
static_assert(EveryEndInItsRow(), "one row for each way a rescue ends, in order");

// The file really worked on when there is one, otherwise the name asked for, so a refusal that
// comes before ImageUsed is set still has a name to begin with.
const char* ImageOf(const RescueCopy& copy) {
    return copy.ImageUsed != nullptr ? copy.ImageUsed : copy.ImageName;
}

// The value a row's words name in braces.
std::string Figure(std::string_view name, const RescueCopy& copy, const RescueOutcome& outcome) {
    if (name == "count") {
        return std::to_string(copy.Count);
    }
    // What this number means depends on the row: the --sectors value for SectorsDiffer, the boot
    // sector's count for OtherCount, a sector number for OtherSector.
    if (name == "given") {
        return std::to_string(outcome.Given);
    }
    if (name == "length") {
        return std::to_string(copy.ImageLength);
    }
    // Worked out from the header count, so that the ImageTooLong line can set it beside the length
    // the file really has.
    if (name == "length of count") {
        return std::to_string(ImageLengthFor(copy.Count));
    }
    if (name == "image") {
        return ImageOf(copy);
    }
    // The GeometryDiffers row consists of this figure alone, so the text written here is the whole
    // complaint. It is built in a local buffer and leaves as a std::string copy.
    if (name == "geometry") {
        char text[512];
        DescribeGeometryMismatch(copy.DriveGeometry,
                                 copy.Format != nullptr ? "--geometry" : "the disk's boot sector",
                                 copy.DrivePath, text, sizeof text);
        return text;
    }
    if (name == "boot sector") {
        return copy.BootRead ? "its boot sector gives none" : "its boot sector does not read";
    }
    // Reached when a row names a figure that has no branch above; a new {figure} in the table
    // needs its branch here as well.
    return UnknownFigure(name);
}

// Binds the copy and the outcome to Figure, so that FilledWords has to pass only the name in
// braces. With a count of 2880 and 1440 given, the SectorsDiffer row becomes "holds 2880 sectors,
// not the 1440 that --sectors gives".
std::string Filled(const char* words, const RescueCopy& copy, const RescueOutcome& outcome) {
    return FilledWords(words, [&](std::string_view name) { return Figure(name, copy, outcome); });
}

} // namespace

bool ComplainOfRescueEnd(const RescueCopy& copy, const RescueOutcome& outcome) {
    // The index is not checked at run time; it relies on End being a declared enumerator, for
    // which the static_assert guarantees a row.
    const RescueEnding& ending = Endings[static_cast<size_t>(outcome.End)];
    const char* name = ending.Who == Named::Drive ? copy.DrivePath : ImageOf(copy);
    switch (ending.How) {
    case Said::Nothing:
        return false;
    // Still true, though nothing is printed: the caller must not go on to a report.
    case Said::AlreadySaid:
        return true;
    case Said::Words:
        // The filled text goes in as an argument and not as the format, because a path within it
        // may contain a percent sign.
        Complain(name, "%s", Filled(ending.Words, copy, outcome).c_str());
        return true;
    case Said::SystemError:
        // A drive's errno is passed on as it is, zero included, while an image's zero becomes EIO,
        // as the system's words for 0 would report a success.
        if (ending.Who == Named::Drive) {
            ComplainOfDriveFailure(name, outcome.Error);
        } else {
            ComplainErrno(name, outcome.Error != 0 ? outcome.Error : EIO);
        }
        return true;
    case Said::DriveBusy:
        ComplainOfDriveBeingWritten(name);
        return true;
    case Said::ForeignFile:
        ComplainOfForeignFile(copy.ImageFile.Output);
        return true;
    }
    // Each kind returns inside the switch, so this serves only a value outside the enum, which
    // counts as a refusal.
    return true;
}

// The PRId macros match the two different widths, 64 bits for the drive's size and 32 for the
// disk's count.
void ComplainDriveSmallerThanDisk(const char* drive, int64_t driveSectors, int32_t count) {
    Complain(drive,
             "holds %" PRId64 " sectors, fewer than the %" PRId32
             " of the disk: those behind cannot be read from it",
             driveSectors, count);
}

// An errno of 0 is shown as EIO, so that the words in parentheses never claim success.
void ComplainDriverKeepsItsRetries(const char* drive, int error) {
    Complain(drive,
             "the floppy driver keeps its own retries (%s): each failed read is several "
             "attempts, with the head recalibrated after each",
             strerror(error != 0 ? error : EIO));
}
