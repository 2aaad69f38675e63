#pragma once
// Runs qivtool, and diskqiv for comparison, as separate processes without a controlling terminal:
// standard input from /dev/null, standard output and standard error captured apart.
#include <chrono>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace qivtest {

struct ToolResult {
    int ExitStatus = -1; // -1: ended by a signal
    int Signal = 0;
    std::string Stdout;
    std::string Stderr;
    bool HangUpSent = false; // HangUpAfterMs: the SIGHUP reached the child while it still ran
    double CpuSeconds = 0;   // user and system time the child took
    long PeakKilobytes = 0;  // the most memory it held at once (its largest resident set)
};

struct ToolOptions {
    std::map<std::string, std::string> Env;   // added to the inherited environment
    rlim_t FileSizeLimit = RLIM_INFINITY;     // RLIMIT_FSIZE of the child, in bytes
    rlim_t CpuLimit = RLIM_INFINITY;          // RLIMIT_CPU of the child, in seconds
    rlim_t AddressSpaceLimit = RLIM_INFINITY; // RLIMIT_AS of the child, in bytes
    bool StdoutToDevFull = false;             // standard output on /dev/full
    bool StdoutToClosedPipe = false;          // ... on a pipe nobody reads, as `| head -c 10` ends
    std::string StdoutOnto;                   // standard output opened onto this path instead ...
    int StdoutFlags = 0;                      // ... so: O_WRONLY|O_APPEND is `>>`, O_RDWR `1<>`
    std::string WorkDir;                      // empty: the test's own
    bool CloseInputAndError = false; // descriptors 0 and 2 closed, as `<&- 2>&-` leaves them
    bool CloseOutputToo = false;     // and 1 with them, as `<&- >&- 2>&-` leaves it
    bool IgnoreHangUp = false;       // started with SIGHUP ignored, as nohup starts it
    int HangUpAfterMs = 0;           // a SIGHUP sent this long after the start (0: none)
    std::string Input;               // standard input's bytes (empty: /dev/null) ...
    bool InputThroughAPipe = false;  // ... on a pipe, else in a regular file
    int InputDescriptor = -1;  // StartQivtool: this descriptor as standard input, else /dev/null
    int OutputDescriptor = -1; // StartQivtool: this one as standard output, else its output file
};

ToolResult RunQivtool(const std::vector<std::string>& args, const ToolOptions& options = {});

// diskqiv /A /DF <imageBase> with drive A: at `drive`: it writes <imageBase>.QIV.
ToolResult RunQivDiskToFile(const std::string& drive, const std::string& imageBase);
// The same with more of the environment (a preloaded fault library, say); `answerYes` gives /Y,
// for an image that is there already.
ToolResult RunQivDiskToFileWith(const std::string& drive, const std::string& imageBase,
                                const ToolOptions& options, bool answerYes = false);
// diskqiv /A /FD <image> with drive A: at `drive`: it writes the image onto the drive.
ToolResult RunQivFileToDisk(const std::string& drive, const std::string& image);

// qivtool started in the background, to be stopped by the test: both streams go to `output`.
struct Background {
    int Pid = -1;
    bool EndedBySignal = false; // set by Wait: the signal ended it, not its own handling of it
    // The exit status, or 128 + the signal that ended it.
    int Wait();
    // As Wait, for at most `limit`; a child still running then is killed (SIGKILL) and -1 given.
    int WaitAtMost(std::chrono::milliseconds limit);
};
Background StartQivtool(const std::vector<std::string>& args, const ToolOptions& options,
                        const std::string& output);

// The qivtool command a line of diskqiv's names between its quotes ("qivtool rescue DRIVE NAME"),
// as the words that follow "qivtool"; empty when no line names one.
std::vector<std::string> NamedQivtoolCommand(const std::string& console);

// For assertion messages: the status and both streams.
std::string Describe(const ToolResult& result);

// The names in `dir`, hidden ones included, sorted.
std::vector<std::string> DirectoryEntries(const std::string& dir);

} // namespace qivtest
