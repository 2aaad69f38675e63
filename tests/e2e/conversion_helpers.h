#pragma once
// What the conversion cases share: running diskqiv on a drive, reading rows and records back, and
// comparing disks and images with messages that point at the first sector that differs.
#include "faultlib/fault_control.h"
#include "fixtures/child_command.h"
#include "fixtures/disks.h"
#include "harness/qiv_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace conversion {

constexpr int SectorBytes = 512;
constexpr int RecordBytes = 516;

// The progress field as the user sees it: the percentage in 5 columns, a space, the count in 5.
inline std::string ProgressValues(int percent, int count) {
    char text[32];
    std::snprintf(text, sizeof text, "%5d %5d", percent, count);
    return text;
}

// The progress row with `values` in the field after the label.
inline std::string ProgressRow(const std::string& values) {
    return "Percent Finished:" + values;
}

// The first row at or after `from` that starts with `prefix`, or 0.
inline int FindRow(const qivtest::Screen& screen, const std::string& prefix, int from = 1) {
    for (int row = from; row <= static_cast<int>(screen.Rows.size()); ++row) {
        if (screen.Row(row).rfind(prefix, 0) == 0) {
            return row;
        }
    }
    return 0;
}

// The console bytes with the colour sequences taken out, so that the backspaces, counts and
// erasures of the progress line can be followed in the order they were written.
inline std::string PlainConsole(const std::string& console) {
    std::string plain;
    for (size_t i = 0; i < console.size(); ++i) {
        if (console[i] != '\x1b') {
            plain += console[i];
            continue;
        }
        if (i + 1 < console.size() && console[i + 1] == '[') {
            i += 2;
            while (i < console.size() && !(console[i] >= 0x40 && console[i] <= 0x7e)) {
                ++i;
            }
        } else {
            ++i;
        }
    }
    return plain;
}

// The number in the progress field (the sector read, or the count written), or -1 while blank.
inline int ShownNumber(const qivtest::Screen& screen) {
    const std::string row = screen.Row(FindRow(screen, "Percent Finished:"));
    if (row.size() < 28 || row.substr(23, 5).find_first_not_of(' ') == std::string::npos) {
        return -1;
    }
    return std::stoi(row.substr(23, 5));
}

// Waits until the progress field shows at least `number`, so that a copy is known to be under way;
// the screen last seen.
inline qivtest::Screen WaitUntilShown(qivtest::Session& session, int number) {
    qivtest::Screen screen;
    for (int look = 0; look < 100000 && ShownNumber(screen) < number; ++look) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        screen = session.Glance();
    }
    return screen;
}

// Waits until `text` is in the file at `path` `times` times; the file may not be there yet.
inline bool WaitForLines(const std::string& path, const std::string& text, int times) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(path);
        std::stringstream lines;
        lines << file.rdbuf();
        int seen = 0;
        for (size_t at = lines.str().find(text); at != std::string::npos;
             at = lines.str().find(text, at + 1)) {
            ++seen;
        }
        if (seen >= times) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Console bytes for an assertion message, control characters spelled out.
inline std::string Visible(const std::string& bytes) {
    std::string shown;
    for (const char ch : bytes) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if (ch == '\b') {
            shown += "\\b";
        } else if (ch == '\r') {
            shown += "\\r";
        } else if (ch == '\n') {
            shown += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            shown += hex;
        } else {
            shown += ch;
        }
    }
    return shown;
}

// The part of the plain console an assertion message about the retry display needs: from just
// before the first error text, or the end when there is none.
inline std::string Excerpt(const std::string& plain) {
    const size_t error = plain.find(" ERROR");
    const size_t from = error == std::string::npos ? (plain.size() > 300 ? plain.size() - 300 : 0)
                                                   : (error > 40 ? error - 40 : 0);
    return "console: ..." + Visible(plain.substr(from, 400)) + "...";
}

// What the retry display writes for a transfer that failed `failures` times before it succeeded
// (the error text, each count over the last three columns, then its erasure); or, with
// `message`, for one that never succeeded.
inline std::string RetryTrace(int failures, const std::string& message = "") {
    std::string trace = " ERROR    ";
    const int shown = message.empty() ? failures : 19;
    for (int count = 1; count <= shown; ++count) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%3d", count);
        trace += "\b\b\b";
        trace += digits;
    }
    if (!message.empty()) {
        return trace + message;
    }
    for (int i = 0; i < 10; ++i) {
        trace += "\b \b";
    }
    return trace;
}

inline std::string Sector(const std::string& disk, int sector) {
    return disk.substr(static_cast<size_t>(sector) * SectorBytes, SectorBytes);
}

inline std::string Record(const std::string& image, int record) {
    return image.substr(static_cast<size_t>(record) * RecordBytes, RecordBytes);
}

// Equal disks or images, or where they first part.
inline ::testing::AssertionResult Same(const std::string& seen, const std::string& expected) {
    const std::string difference = qivtest::FirstDifference(seen, expected);
    if (difference.empty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << difference;
}

// A disk of the same size as MakeRawDisk(sectors) whose every sector, the boot sector included
// (outside its parameter fields), differs from it.
inline std::string OtherDisk(int sectors) {
    std::string disk = qivtest::MakeRawDisk(sectors, 512, -1, 0x5eed);
    for (size_t i = 64; i < 448; ++i) {
        disk[i] = static_cast<char>(disk[i] ^ 0xA5);
    }
    return disk;
}

// Options for a run of diskqiv with `args` on drive A: at `driveA` (and B: at `driveB` when given).
inline qivtest::RunOptions DriveRun(const std::vector<std::string>& args, const std::string& driveA,
                                    const std::string& driveB = "") {
    qivtest::RunOptions options;
    options.Args = args;
    options.Env["QIV_DRIVE_A"] = driveA;
    if (!driveB.empty()) {
        options.Env["QIV_DRIVE_B"] = driveB;
    }
    return options;
}

// Attaches a loop device over `file` into `slot`; false, with the reason, where none can be made.
inline bool AttachLoop(std::optional<qivtest::LoopDevice>& slot, const std::string& file,
                       bool readOnly, std::string* whyNot) {
    auto attached = qivtest::LoopDevice::Attach(file, readOnly, whyNot);
    if (!attached) {
        return false;
    }
    slot.emplace(std::move(*attached));
    return true;
}

// Adds the fault library, armed with `rules` for `drivePath`, to `options`.
inline void ArmFaults(qivtest::RunOptions& options, const std::string& drivePath,
                      const std::vector<qivtest::FaultRule>& rules, const std::string& logPath) {
    for (const auto& [name, value] : qivtest::FaultEnvironment(drivePath, rules, logPath)) {
        options.Env[name] = value;
    }
    options.Preload.push_back(qivtest::FaultLibraryPath());
}

// On a slow drive every request waits this long, so a copy of thousands of sectors lasts a good
// part of a second. An optimised build copies them from the page cache in a few milliseconds,
// less than the harness takes to see the copy under way and hold, stop or break it.
constexpr int SlowDriveMicroseconds = 500;

// Makes the drive at `drivePath` a slow one for the run of `options`, through the fault library.
inline void OnASlowDrive(qivtest::RunOptions& options, const std::string& drivePath) {
    for (const auto& [name, value] :
         qivtest::SlowDriveEnvironment(drivePath, SlowDriveMicroseconds)) {
        options.Env[name] = value;
    }
    options.Preload.push_back(qivtest::FaultLibraryPath());
}

constexpr int MountableSectors = 2880;

// A 1.44 MB ext2 file system whose first sector, which ext2 leaves to a boot loader, also carries
// the floppy parameters diskqiv looks for: 512 bytes per sector and 2880 sectors.
inline bool MakeMountableFloppy(const std::string& path, std::string* whyNot) {
    qivtest::WriteFile(path, std::string(static_cast<size_t>(MountableSectors) * 512, '\0'));
    const qivtest::CommandResult made =
        qivtest::RunCommand({"mke2fs", "-q", "-F", "-t", "ext2", path});
    if (made.ExitStatus != 0) {
        *whyNot = "mke2fs failed: " + made.Output;
        return false;
    }
    std::string disk = qivtest::ReadFile(path);
    disk[11] = 0x00;
    disk[12] = 0x02;
    disk[19] = static_cast<char>(MountableSectors & 0xFF);
    disk[20] = static_cast<char>(MountableSectors >> 8);
    qivtest::WriteFile(path, disk);
    return true;
}

// The last line of a copy into an image that kept what it read: the file that holds it, and the
// command that finishes it from the drive.
inline std::string KeptLine(const std::string& part, const std::string& drive,
                            const std::string& image) {
    return "What was read so far is kept in " + part + ": \"qivtool rescue " + drive + " " + image +
           "\" finishes it.";
}

// Everything a failed expectation about a run needs: exit status and screen.
inline std::string Describe(const qivtest::RunResult& result) {
    return "exit status " + std::to_string(result.ExitStatus) +
           (result.Signal != 0 ? ", signal " + std::to_string(result.Signal) : "") +
           (result.TimedOut ? ", timed out" : "") + "\nstdout: " + result.Stdout + "\n" +
           qivtest::Describe(result.Screen);
}

// A drive without a readable disk: a path that names nothing, or a file of no length.
struct NoDiskCase {
    const char* Name;
    bool ZeroLengthFile; // otherwise the drive path names nothing at all
    const char* Reason;  // the words after the drive's path, on the line under the no-disk lines
    friend void PrintTo(const NoDiskCase& c, std::ostream* os) { *os << c.Name; }
};
inline const NoDiskCase NoDiskCases[] = {{"MissingPath", false, "No such file or directory"},
                                         {"ZeroLengthFile", true, "the disk ends before sector 0"}};

} // namespace conversion
