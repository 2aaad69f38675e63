#pragma once
// Small helpers of the front-end end-to-end cases: what a folder holds, and runs and terminal
// modes in words for assertion messages.
#include "fixtures/disks.h"
#include "harness/qiv_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <termios.h>

namespace fronttest {

inline bool Exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Names in a folder, for messages about files that should not be there.
inline std::string Listing(const std::string& folder) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names += entry.path().filename().string() + " ";
    }
    return names;
}

constexpr size_t RecordBytes = 516;

// The exit of a run in words, for assertion messages.
inline std::string Outcome(const qivtest::RunResult& r) {
    std::ostringstream out;
    out << "exit status " << r.ExitStatus << ", signal " << r.Signal
        << (r.TimedOut ? ", TIMED OUT" : "") << "\nstdout: \"" << r.Stdout << "\"\n"
        << qivtest::Describe(r.Screen);
    return out.str();
}

inline bool SameModes(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag;
}

// Names parameterised cases by their Label.
struct ByLabel {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& c) const {
        return c.param.Label;
    }
};

} // namespace fronttest
