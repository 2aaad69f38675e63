#pragma once
// Makes chosen sectors of one drive path fail with EIO below the program, through the
// LD_PRELOAD library libqivfault.so: no switch inside the program is involved.
#include <map>
#include <string>
#include <vector>

namespace qivtest {

enum class FaultOp { Read, Write, Sync };

struct FaultRule {
    FaultOp Op;
    int Sector = 0;    // the logical sector (512-byte units); ignored for Sync
    int Failures = -1; // attempts that fail before one succeeds; -1: every attempt fails
    int DelayMs = 0;   // the time a failing attempt takes
};

// The library's path in the build under test.
std::string FaultLibraryPath();

// The environment that arms the library for `drivePath` with `rules`, logging every attempt on a
// faulted sector to `logPath`.
std::map<std::string, std::string> FaultEnvironment(const std::string& drivePath,
                                                    const std::vector<FaultRule>& rules,
                                                    const std::string& logPath);

// How many attempts the program made on `sector` with `op`, from the log.
int CountAttempts(const std::string& logPath, FaultOp op, int sector);

// The sectors of the attempts with `op`, in the order the program made them, from the log.
std::vector<int> AttemptedSectors(const std::string& logPath, FaultOp op);

} // namespace qivtest
