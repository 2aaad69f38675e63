#pragma once
// Makes chosen sectors of one drive path fail with EIO below the program, through the
// LD_PRELOAD library libqivfault.so: no switch inside the program is involved.
#include <map>
#include <string>
#include <vector>

namespace qivtest {

// Garble: a read of the sector goes through, but gives its bytes complemented, as a sector that
// does not hold what was written; Failures counts the reads that do so.
enum class FaultOp { Read, Write, Sync, Garble };

struct FaultRule {
    FaultOp Op;
    int Sector = 0;    // the logical sector (512-byte units); ignored for Sync
    int Failures = -1; // attempts that fail before one succeeds; -1: every attempt fails
    int DelayMs = 0;   // the time a failing attempt takes
    int Passes = 0;    // attempts that succeed before the failures begin
};

// The library's path in the build under test.
std::string FaultLibraryPath();

// `environment` with the library preloaded into the program run with it.
std::map<std::string, std::string> WithFaultLibrary(std::map<std::string, std::string> environment);

// The environment that arms the library for `drivePath` with `rules`, logging every attempt on a
// faulted sector to `logPath`.
std::map<std::string, std::string> FaultEnvironment(const std::string& drivePath,
                                                    const std::vector<FaultRule>& rules,
                                                    const std::string& logPath);

// The environment that makes every transfer on `drivePath` wait `microseconds` first, as on a slow
// drive, and fails none.
std::map<std::string, std::string> SlowDriveEnvironment(const std::string& drivePath,
                                                        int microseconds);

// The environment that makes every sync (fsync, fdatasync) of the output file at `path` fail with
// EIO, as a write-back error reports itself: the file that is at `path` when the sync is made, a
// NAME.part being written, say. With `swapIn`, that file is moved onto `path` when a sync fails,
// so that the name then holds a file of someone else's.
std::map<std::string, std::string> FailingSyncEnvironment(const std::string& path,
                                                          const std::string& swapIn = "");

// libqivplant.so: the first open of `path` for writing finds there what another program put in
// just before it, a symbolic link to `linkTo` or a regular file holding `bytes`.
std::string PlantLibraryPath();
std::map<std::string, std::string> PlantLinkEnvironment(const std::string& path,
                                                        const std::string& linkTo);
std::map<std::string, std::string> PlantFileEnvironment(const std::string& path,
                                                        const std::string& bytes);

// How many attempts the program made on `sector` with `op`, from the log.
int CountAttempts(const std::string& logPath, FaultOp op, int sector);

// The sectors of the attempts with `op`, in the order the program made them, from the log.
std::vector<int> AttemptedSectors(const std::string& logPath, FaultOp op);

// libqivtrace.so: it writes down, below the program, the requests on `drivePath` ("read FIRST
// COUNT", "write FIRST COUNT" in sectors), every sync ("fsync PATH", "fdatasync PATH") and every
// rename ("rename FROM TO") into `logPath`, one line each in the order they were made.
std::string TraceLibraryPath();
std::map<std::string, std::string> TraceEnvironment(const std::string& drivePath,
                                                    const std::string& logPath);
std::vector<std::string> TraceLines(const std::string& logPath);
// The same, with the writes into the files of `folder` written down with their bytes
// ("filewrite PATH OFFSET LENGTH AT", the bytes at AT of TraceWrittenBytes).
std::map<std::string, std::string> TraceEnvironment(const std::string& drivePath,
                                                    const std::string& logPath,
                                                    const std::string& folder);
std::string TraceWrittenBytes(const std::string& logPath);

// The drive requests of a trace, in order.
struct TraceRequest {
    std::string Direction; // "read" or "write"
    long First = 0;
    long Count = 0;
};
std::vector<TraceRequest> TraceRequests(const std::vector<std::string>& lines);
// The place of `line` in the trace, or -1; the trace as text, for assertion messages.
int TracePlace(const std::vector<std::string>& lines, const std::string& line);
std::string TraceText(const std::vector<std::string>& lines);

// libqivswap.so: at the first open of `drivePath` for writing, `plant` (a file or a symbolic
// link) stands in the drive's place for that open alone; the drive's own file waits as `aside`
// meanwhile and is back under its name when the open returns. `logPath` then holds "planted".
std::string SwapLibraryPath();
std::map<std::string, std::string> SwapEnvironment(const std::string& drivePath,
                                                   const std::string& plant,
                                                   const std::string& aside,
                                                   const std::string& logPath);

} // namespace qivtest
