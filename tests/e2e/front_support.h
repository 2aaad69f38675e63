#pragma once
// Small helpers of the front-end end-to-end cases: a scratch folder, raw floppies made of a boot
// sector and numbered sectors, and file contents.
#include "harness/qiv_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <termios.h>

namespace fronttest {

class Scratch {
  public:
    Scratch() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/qiv-front-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

// A raw floppy of `sectors` sectors of 512 bytes: a boot sector giving the sector size and count,
// then sectors whose bytes name their sector, so no two are alike.
inline std::string RawDisk(int sectors) {
    std::string disk(static_cast<size_t>(sectors) * 512, '\0');
    disk[0] = static_cast<char>(0xEB);
    disk[1] = 0x3C;
    disk[2] = static_cast<char>(0x90);
    disk[11] = 0x00;
    disk[12] = 0x02;
    disk[19] = static_cast<char>(sectors & 0xFF);
    disk[20] = static_cast<char>((sectors >> 8) & 0xFF);
    for (int sector = 1; sector < sectors; ++sector) {
        for (int i = 0; i < 512; ++i) {
            disk[static_cast<size_t>(sector) * 512 + static_cast<size_t>(i)] =
                static_cast<char>((sector * 7 + i * 13 + (i >> 8)) & 0xFF);
        }
    }
    return disk;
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
