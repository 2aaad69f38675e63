/*
 * Makes the environment variables that steer the libraries preloaded into a program under test,
 * and reads back the logs they leave. The functions that return variables do not load anything
 * themselves; only WithFaultLibrary adds the preload, to a map the caller has prepared. On the way
 * back, the trace log is split into lines once and the other trace helpers work on those lines,
 * while the fault log is read from its file on each query. A log that cannot be opened reads as an
 * empty one.
 */
#include "faultlib/fault_control.h"

#include "faultlib/fault_environment.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qivtest {

namespace {

// These words are written into the rules and also compared with the first field of the fault log,
// so both must keep the same spelling.
const char* OpName(FaultOp op) {
    switch (op) {
    case FaultOp::Read:
        return "read";
    case FaultOp::Write:
        return "write";
    case FaultOp::Sync:
        return "sync";
    case FaultOp::Garble:
        return "garble";
    }
    return "?";
}

} // namespace

std::string FaultLibraryPath() {
    return QIV_FAULT_LIBRARY;
}

std::map<std::string, std::string>
WithFaultLibrary(std::map<std::string, std::string> environment) {
    // Replaces a preload already in the map. The map is passed by value, so the caller's own is
    // unchanged.
    environment["LD_PRELOAD"] = FaultLibraryPath();
    // A sanitized binary would refuse a preloaded library that comes before its runtime.
    environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    return environment;
}

// Rules are joined by commas, each as operation:sector:failures with an optional delay and passes
// behind. A read rule for sector 100 with two failures becomes "read:100:2".
std::map<std::string, std::string> FaultEnvironment(const std::string& drivePath,
                                                    const std::vector<FaultRule>& rules,
                                                    const std::string& logPath) {
    std::string text;
    for (const FaultRule& rule : rules) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::string(OpName(rule.Op)) + ":" + std::to_string(rule.Sector) + ":" +
                std::to_string(rule.Failures);
        // Fields are told apart by their position, so passes need the delay ahead of them even
        // when it is zero: "read:100:2:0:3" for three passes.
        if (rule.DelayMs != 0 || rule.Passes != 0) {
            // Appended apart: GCC 12 at -O3 warns falsely on the joined strings.
            text += ':';
            text.append(std::to_string(rule.DelayMs));
        }
        if (rule.Passes != 0) {
            text += ':';
            text.append(std::to_string(rule.Passes));
        }
    }
    return {{QIV_FAULT_PATH_VARIABLE, drivePath},
            {QIV_FAULT_RULES_VARIABLE, text},
            {QIV_FAULT_LOG_VARIABLE, logPath}};
}

// The rules are left empty, so only the delay is asked for.
std::map<std::string, std::string> SlowDriveEnvironment(const std::string& drivePath,
                                                        int microseconds) {
    return {{QIV_FAULT_PATH_VARIABLE, drivePath},
            {QIV_FAULT_RULES_VARIABLE, ""},
            {QIV_FAULT_DELAY_VARIABLE, std::to_string(microseconds)}};
}

std::map<std::string, std::string> FailingSyncEnvironment(const std::string& path,
                                                          const std::string& swapIn) {
    std::map<std::string, std::string> environment = {{QIV_FAULT_SYNC_FILE_VARIABLE, path}};
    // Without a file to swap in, the variable is left out rather than set to nothing.
    if (!swapIn.empty()) {
        environment[QIV_FAULT_SWAP_IN_VARIABLE] = swapIn;
    }
    return environment;
}

std::string PlantLibraryPath() {
    return QIV_PLANT_LIBRARY;
}

std::map<std::string, std::string> PlantLinkEnvironment(const std::string& path,
                                                        const std::string& linkTo) {
    return {{QIV_PLANT_AT_VARIABLE, path}, {QIV_PLANT_LINK_VARIABLE, linkTo}};
}

std::map<std::string, std::string> PlantFileEnvironment(const std::string& path,
                                                        const std::string& bytes) {
    return {{QIV_PLANT_AT_VARIABLE, path}, {QIV_PLANT_BYTES_VARIABLE, bytes}};
}

std::string SwapLibraryPath() {
    return QIV_SWAP_LIBRARY;
}

std::map<std::string, std::string> SwapEnvironment(const std::string& drivePath,
                                                   const std::string& plant,
                                                   const std::string& aside,
                                                   const std::string& logPath) {
    return {{QIV_SWAP_PATH_VARIABLE, drivePath},
            {QIV_SWAP_FILE_VARIABLE, plant},
            {QIV_SWAP_ASIDE_VARIABLE, aside},
            {QIV_SWAP_LOG_VARIABLE, logPath}};
}

std::string TraceLibraryPath() {
    return QIV_TRACE_LIBRARY;
}

std::map<std::string, std::string> TraceEnvironment(const std::string& drivePath,
                                                    const std::string& logPath) {
    return {{QIV_TRACE_LOG_VARIABLE, logPath}, {QIV_TRACE_DRIVE_VARIABLE, drivePath}};
}

std::map<std::string, std::string> TraceEnvironment(const std::string& drivePath,
                                                    const std::string& logPath,
                                                    const std::string& folder) {
    // The two-argument overload supplies the log and drive, so both forms stay alike but for the
    // folder.
    std::map<std::string, std::string> environment = TraceEnvironment(drivePath, logPath);
    environment[QIV_TRACE_FOLDER_VARIABLE] = folder;
    return environment;
}

std::string TraceWrittenBytes(const std::string& logPath) {
    // The bytes lie in a file beside the log, named by a suffix. Binary mode keeps them as
    // written.
    std::ifstream data(logPath + QIV_TRACE_DATA_SUFFIX, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>());
}

std::vector<std::string> TraceLines(const std::string& logPath) {
    std::ifstream log(logPath);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(log, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<TraceRequest> TraceRequests(const std::vector<std::string>& lines) {
    std::vector<TraceRequest> requests;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        TraceRequest r;
        // Lines of another form are skipped: three fields must parse and the first must be a
        // direction. "write 8 4" gives a request for 4 from 8. Requests keep the order of the log.
        if ((fields >> r.Direction >> r.First >> r.Count) &&
            (r.Direction == "read" || r.Direction == "write")) {
            requests.push_back(r);
        }
    }
    return requests;
}

// The first line that matches in full, or -1. Comparing two places gives the order of events, but
// -1 is lower than any real place, so a caller must check for it first.
int TracePlace(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == line) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string TraceText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::vector<int> AttemptedSectors(const std::string& logPath, FaultOp op) {
    std::ifstream log(logPath);
    std::vector<int> sectors;
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::string name;
        int loggedSector = 0;
        std::string verdict;
        // The verdict has to be there but is not looked at, so failed and successful attempts both
        // count. Repeated attempts on a sector stay in the list, in log order.
        if ((fields >> name >> loggedSector >> verdict) && name == OpName(op)) {
            sectors.push_back(loggedSector);
        }
    }
    return sectors;
}

int CountAttempts(const std::string& logPath, FaultOp op, int sector) {
    const std::vector<int> sectors = AttemptedSectors(logPath, op);
    return static_cast<int>(std::count_if(sectors.begin(), sectors.end(), [&](int logged) {
        // For a sync the sector is ignored and every logged sync counts.
        return op == FaultOp::Sync || logged == sector;
    }));
}

} // namespace qivtest
