// Random command lines: parameters of random bytes and lengths, switch fragments in any case and
// glued together, names, paths, blanks, and the Unix options, run in an empty folder with both
// drives pointing at disks in another folder. Whatever the line, diskqiv ends by itself with a
// status of its own, no sanitizer report, the drives unchanged, and no file made but the completed
// image name, which then holds a whole image of one of the drives.
#include "campaign/campaign_cases.h"
#include "campaign/disk_model.h"
#include "campaign/random_disks.h"
#include "campaign/run_checks.h"
#include "fixtures/disks.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace campaign {
namespace {

constexpr int DefaultCases = 200;

std::string RandomCase(Random& random, std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z' && random.Chance(0.5)) {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string RandomSwitches(Random& random) {
    static const char* const Switches[] = {"/A", "/B", "/DF", "/FD", "/?", "/D", "/F", "/"};
    std::string text;
    const int count = random.Between(1, 3);
    for (int i = 0; i < count; ++i) {
        text += RandomCase(random, random.Pick(Switches));
    }
    return text;
}

std::string RandomName(Random& random) {
    static const char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
    std::string name;
    const int length = random.Between(1, 12);
    for (int i = 0; i < length; ++i) {
        name += Letters[random.Between(0, static_cast<int>(sizeof Letters) - 2)];
    }
    if (random.Chance(0.4)) {
        name += '.';
        const int extension = random.Between(0, 5);
        for (int i = 0; i < extension; ++i) {
            name += Letters[random.Between(0, 51)];
        }
    }
    return name;
}

// Bytes 1 to 255: a parameter cannot hold a zero byte.
std::string RandomBytes(Random& random, int shortest, int longest) {
    std::string bytes;
    const int length = random.Between(shortest, longest);
    for (int i = 0; i < length; ++i) {
        bytes += static_cast<char>(random.Between(1, 255));
    }
    return bytes;
}

std::string LongParameter(Random& random) {
    std::string text;
    const int length = random.Between(100, 3000);
    while (static_cast<int>(text.size()) < length) {
        text += random.Chance(0.3) ? RandomSwitches(random) : RandomName(random);
    }
    return text;
}

std::string RandomParameter(Random& random) {
    static const char* const Blanks[] = {"", " ", "\t", " \t\n", "\x01\x1f", "\r"};
    static const char* const Unix[] = {"--help", "--version", "-h", "--", "-"};
    static const char* const Paths[] = {"x/y",         "./z",    "a\\b", "C:DISK",
                                        "DISK.",       ".",      "..",   "MY.DIR\\DISK",
                                        "dir/",        "/",      "//",   "A:\\IMAGES\\DISK1.IMG",
                                        "DISK.TAR.GZ", "./.QIV", "-/DF", "\\/A"};
    const int kind = random.Between(0, 99);
    if (kind < 35) {
        return RandomSwitches(random);
    }
    if (kind < 55) {
        return RandomName(random);
    }
    if (kind < 70) {
        return RandomBytes(random, 0, 40);
    }
    if (kind < 78) {
        return LongParameter(random);
    }
    if (kind < 84) {
        return random.Pick(Blanks);
    }
    if (kind < 87) {
        return random.Pick(Unix);
    }
    return random.Pick(Paths);
}

// The image name the last word completes to: the folder up to the last "/", "\" or ":", the name
// up to the first dot after it, and ".QIV" when nothing follows. Nothing when no parameter is a
// word (none holds a character above a space).
std::optional<std::string> CompletedName(const std::vector<std::string>& args) {
    for (auto word = args.rbegin(); word != args.rend(); ++word) {
        bool isWord = false;
        for (unsigned char c : *word) {
            isWord = isWord || c > 32;
        }
        if (!isWord) {
            continue;
        }
        const size_t separator = word->find_last_of("/\\:");
        const size_t restStart = separator == std::string::npos ? 0 : separator + 1;
        const size_t dot = word->find('.', restStart);
        return dot == std::string::npos ? *word + ".QIV" : *word;
    }
    return std::nullopt;
}

std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

// Where a file of that name would be made: the name within `workDir` when it lands there, empty
// when it cannot be made at all (its folder does not exist), nothing when it would land in some
// other existing folder, which the campaign must not touch.
std::optional<std::string> NameInside(const std::string& name, const std::string& workDir) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        return name;
    }
    const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
    const std::string full = folder[0] == '/' ? folder : workDir + "/" + folder;
    struct stat info;
    if (stat(full.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::string();
    }
    if (RealPath(full) == RealPath(workDir)) {
        return name.substr(slash + 1);
    }
    return std::nullopt;
}

std::string Printable(const std::vector<std::string>& args) {
    std::ostringstream out;
    out << "diskqiv";
    for (const std::string& arg : args) {
        out << " '";
        for (unsigned char c : arg.substr(0, 200)) {
            if (c >= 32 && c < 127 && c != '\'') {
                out << static_cast<char>(c);
            } else {
                char code[8];
                snprintf(code, sizeof code, "\\x%02X", c);
                out << code;
            }
        }
        out << (arg.size() > 200 ? "...(" + std::to_string(arg.size()) + " bytes)'" : "'");
    }
    return out.str();
}

bool IsWholeImageOf(const std::string& file, const std::string& disk) {
    const int count = CountField(disk);
    std::string want = ImageOf(disk, count, count);
    if (file.size() != want.size()) {
        return false;
    }
    want.replace(4, SectorBytes, file, 4, SectorBytes); // the header's data is the writer's choice
    return file == want;
}

class CommandLineCampaign : public ::testing::TestWithParam<int> {};

TEST_P(CommandLineCampaign, NeverCrashesHangsOrWritesWhereItShouldNot) {
    ForEachCase("CommandLineCampaign", DefaultCases, GetParam(), [](Random& random) {
        qivtest::TempDir dir;
        const std::string drives = dir.File("drives");
        const std::string work = dir.File("work");
        std::filesystem::create_directory(drives);
        std::filesystem::create_directory(work);
        const std::string diskA = RandomDisk(random, random.Between(1, 120));
        const std::optional<std::string> diskB =
            random.Chance(0.8)
                ? std::optional<std::string>(RandomDisk(random, random.Between(1, 120)))
                : std::nullopt;
        qivtest::WriteFile(drives + "/a.raw", diskA);
        if (diskB) {
            qivtest::WriteFile(drives + "/b.raw", *diskB);
        }

        std::vector<std::string> args(static_cast<size_t>(random.Between(0, 6)));
        for (std::string& arg : args) {
            arg = RandomParameter(random);
        }
        std::optional<std::string> name = CompletedName(args);
        std::optional<std::string> inside;
        // A name that would land in an existing folder outside the campaign's is renamed.
        while (name && !(inside = NameInside(*name, work))) {
            args.back() = RandomName(random);
            name = CompletedName(args);
        }
        SCOPED_TRACE(Printable(args));

        qivtest::RunOptions options;
        options.Args = args;
        options.Env = {{"QIV_DRIVE_A", drives + "/a.raw"}, {"QIV_DRIVE_B", drives + "/b.raw"}};
        options.WorkDir = work;
        options.Terminal = random.Chance(0.125);
        options.Timeout = std::chrono::milliseconds(60000);
        const qivtest::RunResult result = qivtest::Run(options);

        ExpectSoundEnd(result);
        EXPECT_TRUE(FileIfAny(drives + "/a.raw") == diskA) << "drive A: changed";
        EXPECT_TRUE(FileIfAny(drives + "/b.raw") == diskB) << "drive B: changed or made";
        for (const auto& entry : std::filesystem::directory_iterator(drives)) {
            const std::string file = entry.path().filename().string();
            EXPECT_TRUE(file == "a.raw" || file == "b.raw") << "made beside the drives: " << file;
        }
        for (const auto& entry : std::filesystem::directory_iterator(work)) {
            const std::string file = entry.path().filename().string();
            EXPECT_TRUE(inside && !inside->empty() && file == *inside)
                << "made a file that is not the completed image name: '" << file << "'";
            const std::string bytes = qivtest::ReadFile(entry.path().string());
            EXPECT_TRUE(IsWholeImageOf(bytes, diskA) || (diskB && IsWholeImageOf(bytes, *diskB)))
                << "'" << file << "' (" << bytes.size() << " bytes) is no whole image of a drive";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Shards, CommandLineCampaign, ::testing::Range(0, Shards));

} // namespace
} // namespace campaign
