/*
 * Compares what one run of diskqiv left behind with what the model expects. ExpectSoundEnd needs
 * no Outcome and applies to any run; ExpectEnding checks exit status, standard output and console
 * against an Outcome, and ExpectImageFile checks the image bytes against one. Most checks are
 * EXPECTs, so a single call can report several differences. FileIfAny supplies the optional file
 * contents in the form that ExpectImageFile takes.
 */
#include "campaign/run_checks.h"

#include "fixtures/disks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sys/stat.h>
#include <utility>

namespace campaign {

namespace {

// The size test comes first because the subtraction would wrap around for a text shorter than
// `end`.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Visible(const std::string& text) {
    std::string out;
    // Read as unsigned, so that a byte of 0x80 or more prints as two hex digits and not as a
    // sign-extended value. A line end shows as \x0A.
    for (unsigned char c : text) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char code[8];
            snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        }
    }
    return out;
}

// The tail of the console, where the last message stands, in readable form.
std::string Tail(const std::string& console) {
    // Counted before escaping, so the result can be up to four times as long.
    const size_t keep = 160;
    return Visible(console.size() > keep ? console.substr(console.size() - keep) : console);
}

// The raw bytes are compared; the escaped forms serve only the message.
void ExpectConsoleEnd(const qivtest::RunResult& result, const std::string& end) {
    EXPECT_TRUE(EndsWith(result.Console, end))
        << "the console should end with \"" << Visible(end) << "\"; it ends with \""
        << Tail(result.Console) << "\"";
}

// 7 becomes "0007", while 12345 keeps its five digits.
std::string Padded(int number) {
    char text[16];
    snprintf(text, sizeof text, "%04d", number);
    return text;
}

} // namespace

void ExpectSoundEnd(const qivtest::RunResult& result) {
    EXPECT_FALSE(result.TimedOut) << "diskqiv hung; console so far: \"" << Tail(result.Console)
                                  << "\"";
    EXPECT_EQ(result.Signal, 0) << "diskqiv was ended by signal " << result.Signal;
    EXPECT_NE(result.ExitStatus, 255) << "exit status 255 with no Ctrl-C sent";
    // Status 100, the run-time error of a short record, lies below this limit; ExpectEnding checks
    // its report.
    if (result.ExitStatus >= 128) {
        const std::string report = "Runtime error " + std::to_string(result.ExitStatus) + " at ";
        // rfind with position 0 tries only the start of the text, so the report must come first on
        // standard output.
        EXPECT_EQ(result.Stdout.rfind(report, 0), 0u)
            << "exit status " << result.ExitStatus << " without its run-time failure report";
    }
    for (const std::string* output : {&result.Console, &result.Stdout}) {
        // The search is case-sensitive: the program's own "Runtime error 200 at" doesn't match
        // "runtime error:".
        for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                   "runtime error:", "UndefinedBehaviorSanitizer"}) {
            EXPECT_EQ(output->find(report), std::string::npos) << "sanitizer report:\n" << *output;
        }
    }
}

// The words of `expected` with the drive's path and the image's name in their places.
std::string WordsOf(const Outcome& expected, const std::string& drivePath) {
    std::string words = expected.Words;
    for (const auto& [placeholder, name] :
         {std::pair<std::string, std::string>{"DRIVE", drivePath}, {"IMAGE", "copy.QIV"}}) {
        // The search goes on behind the inserted name. Starting again at `at` would loop forever
        // on a path that itself contains "DRIVE".
        for (size_t at = words.find(placeholder); at != std::string::npos;
             at = words.find(placeholder, at + name.size())) {
            words.replace(at, placeholder.size(), name);
        }
    }
    return words;
}

void ExpectEnding(const qivtest::RunResult& result, const Outcome& expected, Direction direction,
                  const std::string& drivePath) {
    // Adds the expected outcome to each failure reported from here to the end of the function.
    SCOPED_TRACE(expected.Describe());
    const std::string words = WordsOf(expected, drivePath);
    // Handled ahead of the switch because this ending puts its report on standard output, which
    // must be empty for all the others.
    if (expected.How == Ending::ShortRecord) {
        EXPECT_EQ(result.ExitStatus, 100);
        // The two hex groups may have any value, but regex_match must cover the whole output, so
        // nothing may stand before or after the report.
        static const std::regex Report("Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n");
        EXPECT_TRUE(std::regex_match(result.Stdout, Report))
            << "standard output: \"" << Visible(result.Stdout) << "\"";
        // The console's last line says it in words.
        ExpectConsoleEnd(result, "copy.QIV: the file ends before a record it must hold\n");
        return;
    }
    EXPECT_EQ(result.Stdout, "") << "only a run-time failure report goes to standard output";
    // Without a terminal the console is a log: each line as the screen would show it at its end.
    switch (expected.How) {
    case Ending::Completed:
        EXPECT_EQ(result.ExitStatus, 0) << "console ends: \"" << Tail(result.Console) << "\"";
        break;
    case Ending::NoDisk:
        EXPECT_EQ(result.ExitStatus, 1);
        ExpectConsoleEnd(
            result, "Error: There was no disk in the drive\nor it was not formatted.\n" + words);
        break;
    case Ending::UnknownSectorSize:
        EXPECT_EQ(result.ExitStatus, 1);
        // The same ending has a different message in each direction. For disk to image, `words`
        // may also hold the rescue hint.
        ExpectConsoleEnd(result, (direction == Direction::DiskToImage
                                      ? "This disk has an unknown bytes per sector.\n"
                                      : "This disk has unknown sector size.\n") +
                                     words);
        break;
    // DiskToImage leaves Words empty for this ending and the next two, so their message is the end
    // of the console.
    case Ending::NoCount:
        EXPECT_EQ(result.ExitStatus, 1);
        ExpectConsoleEnd(result, "This disk gives no sector count.\n");
        break;
    case Ending::TooLarge:
        EXPECT_EQ(result.ExitStatus, 1);
        ExpectConsoleEnd(result, "This disk has more sectors than an image file can hold.\n");
        break;
    case Ending::LargeFieldOnly:
        EXPECT_EQ(result.ExitStatus, 1);
        ExpectConsoleEnd(result, "This disk gives its sector count only in the 32-bit field.\n");
        break;
    case Ending::SizeMismatch:
        EXPECT_EQ(result.ExitStatus, 1);
        ExpectConsoleEnd(result, "Size of disk does not match size of stored data.\n" + words);
        break;
    case Ending::BadRecord:
        EXPECT_EQ(result.ExitStatus, 1);
        // Record 150 is looked for as "#0150".
        ExpectConsoleEnd(result,
                         "CRC failer on record #" + Padded(expected.BadRecord) + "\n" + words);
        break;
    case Ending::ReadFailure:
        // The retry count stands at 19 when the 20th failed read ends the copy; the reason
        // follows, and the last line names the file that keeps what was read.
        EXPECT_EQ(result.ExitStatus, 1);
        // Searched for instead of compared with the end, because the command's middle part is left
        // open: this check stops after "qivtool rescue " and the next one takes up at " copy.QIV".
        EXPECT_NE(result.Console.find(" ERROR  19 There was a problem reading the disk.\n" + words +
                                      "What was read so far is kept in copy.QIV.part: "
                                      "\"qivtool rescue "),
                  std::string::npos)
            << Tail(result.Console);
        ExpectConsoleEnd(result, " copy.QIV\" finishes it.\n");
        break;
    // Neither DiskToImage nor ImageToDrive returns this ending, so a caller that expects it has to
    // fill in the Outcome itself. Its Words are not compared.
    case Ending::WriteFailure:
        EXPECT_EQ(result.ExitStatus, 1);
        // The system's reason stands between the message and the last line.
        EXPECT_NE(result.Console.find(" ERROR  19There was a problem writing to the disk.\n"),
                  std::string::npos)
            << Tail(result.Console);
        ExpectConsoleEnd(result, "The disk now holds only part of the image.\n");
        break;
    // Already dealt with above the switch; listed so that the switch names every Ending.
    case Ending::ShortRecord:
        break;
    }
}

std::optional<std::string> FileIfAny(const std::string& path) {
    struct stat info;
    // lstat does not follow a symbolic link, so a dangling link counts as something there. Any
    // failure of the call, not just a missing file, gives nullopt.
    if (lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return qivtest::ReadFile(path);
}

void ExpectImageFile(const std::optional<std::string>& image, const std::string& drive,
                     const Outcome& expected) {
    if (!expected.Records) {
        EXPECT_FALSE(image.has_value()) << "an image file was created; " << expected.Describe();
        return;
    }
    // ASSERT leaves this function before `image` is dereferenced, but the calling test runs on.
    ASSERT_TRUE(image.has_value()) << "no image file; " << expected.Describe();
    // For a copy that broke off this is the shorter image: the full count in the header, then only
    // the records read. `drive` must hold at least that many whole sectors.
    const std::string want = ImageOf(drive, expected.HeaderCount, *expected.Records);
    // ReadLittleEndian32 needs these four bytes and does not check for them.
    ASSERT_GE(image->size(), 4u) << expected.Describe();
    EXPECT_EQ(ReadLittleEndian32(*image, 0), expected.HeaderCount) << "the header's count";
    // The header's 512 data bytes are the writer's to choose.
    std::string got = *image;
    // Bytes 4 to 515 are overwritten with the expected ones, so they can't cause a difference. An
    // image too short for a whole header is left as it is and differs from `want`, which has at
    // least 516 bytes.
    if (got.size() >= RecordBytes) {
        got.replace(4, SectorBytes, want, 4, SectorBytes);
    }
    EXPECT_EQ(qivtest::FirstDifference(got, want), "") << expected.Describe();
}

} // namespace campaign
