// What a power cut at any moment of diskqiv /DF leaves of NAME.part, rebuilt from the program's own
// writes and syncs as the trace library records them below it. Once a sync of the file returns,
// what was written before it is on the medium; of the writes after it, a power cut may leave any,
// and the file's length may already cover those it lost, whose bytes then read as zeros (ext4
// does that). A record of zeros passes its checksum, so in every such state: nothing qivtool calls
// good differs from the disk, what a sync made durable stays good, and the command diskqiv names
// for the NAME.part finishes the disk's image under the name.
#include "faultlib/fault_control.h"
#include "fixtures/disks.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>
#include <cstdlib>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qivtest {
namespace {

constexpr int Sectors = 360; // 40 tracks of 9: four batches of records

struct FileWrite {
    int64_t Offset = 0;
    std::string Bytes;
};

// The work file between two of its syncs: what the medium holds for sure, the writes made since,
// and the length the file had reached.
struct SyncInterval {
    std::string Durable;
    std::vector<FileWrite> Pending;
    size_t Reached = 0;
};

std::string WithWrite(std::string content, const FileWrite& write) {
    const size_t end = static_cast<size_t>(write.Offset) + write.Bytes.size();
    if (content.size() < end) {
        content.resize(end, '\0');
    }
    content.replace(static_cast<size_t>(write.Offset), write.Bytes.size(), write.Bytes);
    return content;
}

// The history of `part` in a trace, up to its rename or the end of the run.
std::vector<SyncInterval> IntervalsOf(const std::vector<std::string>& lines,
                                      const std::string& bytes, const std::string& part) {
    std::vector<SyncInterval> intervals(1);
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string what;
        std::string path;
        fields >> what >> path;
        if (path != part) {
            continue;
        }
        SyncInterval& now = intervals.back();
        if (what == "filewrite") {
            FileWrite write;
            size_t length = 0;
            size_t at = 0;
            fields >> write.Offset >> length >> at;
            write.Bytes = bytes.substr(at, length);
            now.Reached = std::max(now.Reached, static_cast<size_t>(write.Offset) + length);
            now.Pending.push_back(write);
        } else if (what == "fsync" || what == "fdatasync") {
            SyncInterval next;
            next.Durable = now.Durable;
            for (const FileWrite& write : now.Pending) {
                next.Durable = WithWrite(next.Durable, write);
            }
            next.Reached = std::max(now.Reached, next.Durable.size());
            intervals.push_back(next);
        } else if (what == "rename") {
            break;
        }
    }
    return intervals;
}

// The files a power cut inside `interval` may leave: none, all, each one alone and each first few
// of the writes made since the last sync, each at the length they reached or at the length the
// file had reached, its bytes past them zeros.
std::set<std::string> CrashStates(const SyncInterval& interval) {
    std::vector<std::vector<size_t>> subsets = {{}};
    const size_t n = interval.Pending.size();
    for (size_t i = 0; i < n; ++i) {
        subsets.push_back({i});
        std::vector<size_t> first;
        for (size_t j = 0; j <= i; ++j) {
            first.push_back(j);
        }
        subsets.push_back(first);
    }
    std::set<std::string> states;
    for (const std::vector<size_t>& subset : subsets) {
        std::string content = interval.Durable;
        for (size_t i : subset) {
            content = WithWrite(content, interval.Pending[i]);
        }
        states.insert(content);
        std::string reached = content;
        reached.resize(std::max(content.size(), interval.Reached), '\0');
        states.insert(reached);
    }
    return states;
}

int32_t HeaderCount(const std::string& image) {
    if (image.size() < ImageRecordBytes) {
        return 0;
    }
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i) {
        count |= static_cast<uint32_t>(static_cast<uint8_t>(image[static_cast<size_t>(i)]))
                 << (8 * i);
    }
    return static_cast<int32_t>(count);
}

bool SameRecord(const std::string& a, const std::string& b, int record) {
    const size_t at = RecordOffset(record);
    return a.size() >= at + ImageRecordBytes && b.size() >= at + ImageRecordBytes &&
           a.compare(at, ImageRecordBytes, b, at, ImageRecordBytes) == 0;
}

// The records qivtool verify calls good, the header count it read and whether it calls it whole.
std::set<int> GoodRecords(const std::string& path, int32_t& count, bool& whole) {
    const ToolResult result = RunQivtool({"verify", "--json", path});
    const nlohmann::json image = nlohmann::json::parse(result.Stdout)["images"][0];
    count = image.value("header_count", 0);
    whole = image.value("whole", false);
    std::set<int> good;
    for (int k = 1; k <= count; ++k) {
        good.insert(k);
    }
    for (const nlohmann::json& fault : image.value("faults", nlohmann::json::array())) {
        if (fault.contains("record")) {
            const int first = fault["record"];
            const int last = fault.value("last_record", first);
            for (int k = first; k <= last; ++k) {
                good.erase(k);
            }
        }
    }
    return good;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

struct PowerCutCase {
    const char* Label;
    bool OldImage;  // the name holds an image of another disk, which the copy replaces
    int DelayUs;    // what each drive request waits, as a floppy would; 0: a fast file
    int BadSector;  // a sector that never reads (on a fast file), so that the copy fails; -1: none
    int ExitStatus; // of the copy
};

void PrintTo(const PowerCutCase& c, std::ostream* out) {
    *out << c.Label;
}

class PowerCut : public testing::TestWithParam<PowerCutCase> {};

TEST_P(PowerCut, LeavesNoWrongRecordAndANamePartTheNamedCommandFinishes) {
    const PowerCutCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
    const std::string folder = RealPath(dir.File("out"));
    const std::string raw = MakeRawDisk(Sectors, 512, -1, 3);
    const std::string image = ExpectedImage(raw, Sectors);
    const std::string old = ExpectedImage(MakeRawDisk(Sectors, 512, -1, 4), Sectors);
    const std::string drive = dir.File("drive.img");
    WriteFile(drive, raw);
    if (c.OldImage) {
        WriteFile(folder + "/disk.QIV", old);
    }

    ToolOptions options;
    std::vector<FaultRule> faults;
    if (c.BadSector >= 0) {
        faults.push_back({FaultOp::Read, c.BadSector, -1});
    }
    options.Env = c.DelayUs > 0 ? SlowDriveEnvironment(drive, c.DelayUs)
                                : FaultEnvironment(drive, faults, "");
    options.Env.merge(TraceEnvironment(drive, dir.File("trace"), folder));
    options.Env["LD_PRELOAD"] = FaultLibraryPath() + " " + TraceLibraryPath();
    options.Env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    const ToolResult copied = RunQivDiskToFileWith(drive, folder + "/disk", options, true);
    ASSERT_EQ(copied.ExitStatus, c.ExitStatus) << Describe(copied);

    const std::string part = folder + "/disk.QIV.part";
    const std::vector<SyncInterval> intervals =
        IntervalsOf(TraceLines(dir.File("trace")), TraceWrittenBytes(dir.File("trace")), part);
    ASSERT_GE(intervals.size(), 2u) << TraceText(TraceLines(dir.File("trace")));
    if (c.DelayUs > 0) {
        // A copy as slow as a floppy's makes what it read durable while it runs: before its last
        // sync, the medium holds records read and a header that counts them.
        bool countedWhileCopying = false;
        for (size_t i = 0; i + 1 < intervals.size(); ++i) {
            countedWhileCopying = countedWhileCopying || HeaderCount(intervals[i].Durable) != 0;
        }
        EXPECT_TRUE(countedWhileCopying) << TraceText(TraceLines(dir.File("trace")));
    }

    std::set<std::pair<std::string, size_t>> tried;
    int states = 0;
    for (const SyncInterval& interval : intervals) {
        // Records a sync made durable under a header that counts them stay good.
        std::set<int> durable;
        if (HeaderCount(interval.Durable) == Sectors) {
            for (int k = 1; k <= Sectors; ++k) {
                if (SameRecord(interval.Durable, image, k)) {
                    durable.insert(k);
                }
            }
        }
        for (const std::string& state : CrashStates(interval)) {
            if (!tried.insert({state, durable.size()}).second) {
                continue;
            }
            ++states;
            const std::string label = "a NAME.part of " + std::to_string(state.size()) +
                                      " bytes, header count " + std::to_string(HeaderCount(state));
            SCOPED_TRACE(label);
            TempDir after;
            WriteFile(after.File("disk.QIV.part"), state);
            if (c.OldImage) {
                WriteFile(after.File("disk.QIV"), old);
            }
            int32_t count = 0;
            bool whole = false;
            const std::set<int> good = GoodRecords(after.File("disk.QIV.part"), count, whole);
            EXPECT_TRUE(!whole || state == image) << "called whole";
            for (int k : good) {
                ASSERT_TRUE(SameRecord(state, image, k))
                    << "record " << k << " is called good and is not the disk's";
            }
            EXPECT_TRUE(good.empty() || count == Sectors) << count;
            for (int k : durable) {
                ASSERT_EQ(good.count(k), 1u) << "record " << k << " was durable";
            }

            // After the power cut: the copy again, which names the rescue that finishes it.
            const ToolResult again = RunQivDiskToFileWith(drive, after.File("disk"), {}, true);
            ASSERT_EQ(again.ExitStatus, 1) << Describe(again);
            const std::vector<std::string> command = NamedQivtoolCommand(again.Stderr);
            ASSERT_EQ(command.size(), 3u) << again.Stderr;
            ASSERT_EQ(command[0], "rescue") << again.Stderr;
            const ToolResult rescued = RunQivtool(command);
            EXPECT_EQ(rescued.ExitStatus, 0) << Describe(rescued);
            EXPECT_EQ(FirstDifference(ReadFile(after.File("disk.QIV")), image), "");
            EXPECT_FALSE(access(after.File("disk.QIV.part").c_str(), F_OK) == 0);
        }
    }
    EXPECT_GE(states, 4);
}

const PowerCutCase PowerCutCases[] = {
    {"NewImage", false, 0, -1, 0},
    {"OverAnotherDisksImage", true, 0, -1, 0},
    {"ACopyThatFails", true, 0, 200, 1},
    // 41 requests of 100 ms: a copy of four seconds, durable every two.
    {"AtAFloppysSpeed", true, 100000, -1, 0},
};

INSTANTIATE_TEST_SUITE_P(DiskToFile, PowerCut, testing::ValuesIn(PowerCutCases),
                         [](const testing::TestParamInfo<PowerCutCase>& param) {
                             return std::string(param.param.Label);
                         });

} // namespace
} // namespace qivtest
