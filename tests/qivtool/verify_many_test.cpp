// verify of many images at once: whatever the number of workers, the lines come in the order the
// images were named, each image's together, and they are the lines each image gives alone.
#include "fixtures/child_command.h"
#include "fixtures/disks.h"
#include "fixtures/shared_folder.h"
#include "image_bytes.h"
#include "tool_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace qivtest {
namespace {

// What `verify IMAGE` says of one image, in the form it takes among several: every line of
// standard output begins with the image's name.
std::string AmongSeveral(const std::string& name, const std::string& alone) {
    std::string out;
    for (size_t at = 0; at < alone.size();) {
        const size_t end = alone.find('\n', at);
        const std::string line = alone.substr(at, end - at);
        out += (line.rfind(name + ": ", 0) == 0 ? line : name + ": " + line) + "\n";
        at = end == std::string::npos ? alone.size() : end + 1;
    }
    return out;
}

TEST(QivtoolVerifyMany, TheOrderGivenAndTheSameLinesOnAnyNumberOfWorkers) {
    TempDir dir;
    const std::string raw = MakeRawDisk(2880);
    const std::string whole = ExpectedImage(raw, 2880);
    std::string damaged = whole;
    FlipDataByte(damaged, 40, 3);
    for (int64_t record = 2000; record <= 2017; ++record) {
        MakeNotRead(damaged, record);
    }
    std::string rawDisk = MakeRawDisk(100);
    rawDisk[21] = '\xF8';
    // The large images first: a worker given a small one after them finishes it long before, so
    // lines written as they are finished would come out of order.
    const struct {
        const char* Name;
        std::string Bytes; // none: the file is not there
        bool Whole;
    } kinds[] = {
        {"whole.QIV", whole, true},
        {"damaged.QIV", damaged, false},
        {"cut.QIV", whole.substr(0, RecordOffset(700) + 33), false},
        {"small.QIV", ExpectedImage(MakeRawDisk(20, 512, -1, 7), 20), true},
        {"header.QIV", ExpectedImage(MakeRawDisk(4), 0), false},
        {"tiny.QIV", whole.substr(0, 300), false},
        {"raw.img", rawDisk, false},
        {"missing.QIV", std::string(), false},
    };
    std::vector<std::string> names;
    std::string expectedOut;
    std::string expectedErr;
    for (int round = 0; round < 3; ++round) {
        for (const auto& kind : kinds) {
            const std::string name = dir.File(std::to_string(round) + "-" + kind.Name);
            if (!kind.Bytes.empty()) {
                WriteFile(name, kind.Bytes);
            }
            names.push_back(name);
            const ToolResult alone = RunQivtool({"verify", name});
            EXPECT_EQ(alone.ExitStatus, kind.Whole ? 0 : 1) << Describe(alone);
            expectedOut += AmongSeveral(name, alone.Stdout);
            expectedErr += alone.Stderr;
        }
    }
    // 3 rounds of: 2 whole, 3 NOT whole (damaged, cut, header alone), 3 no image.
    expectedOut += "24 images: 6 whole, 9 NOT whole, 9 could not be read\n";

    std::string firstJson;
    for (const std::vector<std::string>& jobs :
         std::vector<std::vector<std::string>>{{"-j", "1"}, {"-j", "2"}, {"--jobs", "8"}, {}}) {
        std::vector<std::string> args = {"verify"};
        args.insert(args.end(), jobs.begin(), jobs.end());
        std::vector<std::string> jsonArgs = args;
        jsonArgs.push_back("--json");
        args.insert(args.end(), names.begin(), names.end());
        jsonArgs.insert(jsonArgs.end(), names.begin(), names.end());
        const std::string label = jobs.empty() ? "default" : jobs[1];

        const ToolResult result = RunQivtool(args);
        EXPECT_EQ(result.ExitStatus, 1) << label;
        EXPECT_EQ(result.Stdout, expectedOut) << label;
        EXPECT_EQ(result.Stderr, expectedErr) << label;

        const ToolResult json = RunQivtool(jsonArgs);
        EXPECT_EQ(json.ExitStatus, 1) << label;
        EXPECT_EQ(json.Stderr, expectedErr) << label;
        const nlohmann::json document = nlohmann::json::parse(json.Stdout);
        ASSERT_EQ(document["images"].size(), names.size()) << label;
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(document["images"][i]["image"], names[i]) << label << " " << i;
        }
        if (firstJson.empty()) {
            firstJson = json.Stdout;
        }
        EXPECT_EQ(json.Stdout, firstJson) << label;
    }
}

// The line shows no digest, so none is made: the digest functions are looked up in OpenSSL's
// library the first time a digest is asked for, and the dynamic linker's own log of its lookups
// (LD_DEBUG, below the program) says whether one was. Such a lookup names the symbol without the
// version a link to it records. One worker: the linker writes a line in pieces, and the pieces of
// two threads' lines can mix.
TEST(QivtoolVerifyMany, NoDigestIsComputedWhereNoneIsShownOrChecked) {
    TempDir dir;
    const std::string a = dir.File("a.QIV");
    const std::string b = dir.File("b.QIV");
    WriteFile(a, ExpectedImage(MakeRawDisk(300), 300));
    WriteFile(b, ExpectedImage(MakeRawDisk(300), 300));
    WriteFile(dir.File("manifest-sha256.txt"), std::string(64, '0') + "  a.QIV\n");
    const struct {
        const char* Label;
        std::vector<std::string> Args;
        bool Digests;
    } cases[] = {
        {"two images", {"verify", "-j", "1", a, b}, false},
        {"--json", {"verify", "-j", "1", "--json", a, b}, true},
        {"--manifest", {"verify", "-j", "1", "--manifest", dir.File("manifest-sha256.txt")}, true},
    };
    for (const auto& c : cases) {
        TempDir logs;
        ToolOptions options;
        options.Env["LD_DEBUG"] = "bindings";
        options.Env["LD_DEBUG_OUTPUT"] = logs.File("linker");
        const ToolResult result = RunQivtool(c.Args, options);
        std::string log;
        for (const std::string& name : DirectoryEntries(logs.Path())) {
            log += ReadFile(logs.File(name));
        }
        ASSERT_NE(log.find("binding file "), std::string::npos)
            << c.Label << ": no log of the linker";
        EXPECT_EQ(log.find("normal symbol `EVP_DigestInit_ex'\n") != std::string::npos, c.Digests)
            << c.Label << "\n"
            << Describe(result);
    }
}

// A user out of processes (RLIMIT_NPROC counts every thread of the user) gets fewer workers than
// asked for, or none but the program's own thread: the same lines all the same. Root is not held to
// the limit, so another user runs it.
TEST(QivtoolVerifyMany, FewerThreadsThanAskedForGiveTheSameLines) {
    std::string why;
    std::optional<OtherUser> other = OtherUser::Add(&why);
    if (!other) {
        GTEST_SKIP() << why;
    }
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    std::vector<std::string> names;
    std::string damaged = ExpectedImage(MakeRawDisk(2880), 2880);
    FlipDataByte(damaged, 9, 0);
    for (int i = 0; i < 12; ++i) {
        names.push_back(dir.File("disk" + std::to_string(i) + ".QIV"));
        WriteFile(names.back(),
                  i % 3 == 1 ? damaged : ExpectedImage(MakeRawDisk(300 + i), 300 + i));
    }
    names.push_back(dir.File("missing.QIV"));
    // LeakSanitizer's check at the end starts a thread of its own, which the limit refuses too.
    const auto runAs = [&](const std::string& processes, const std::string& jobs) {
        // The limit set while still root, kept through the change of user and the exec.
        std::vector<std::string> argv = {"env",
                                         "ASAN_OPTIONS=detect_leaks=0",
                                         "prlimit",
                                         "--nproc=" + processes,
                                         "setpriv",
                                         "--reuid=" + std::to_string(other->Uid()),
                                         "--regid=" + std::to_string(other->Gid()),
                                         "--clear-groups",
                                         QIVTOOL_BINARY,
                                         "verify",
                                         "-j",
                                         jobs};
        argv.insert(argv.end(), names.begin(), names.end());
        return RunCommand(argv);
    };
    const CommandResult oneByOne = runAs("100", "1");
    ASSERT_EQ(oneByOne.ExitStatus, 1) << oneByOne.Output;
    ASSERT_NE(oneByOne.Output.find("13 images: 8 whole, 4 NOT whole, 1 could not be read\n"),
              std::string::npos)
        << oneByOne.Output;
    for (const char* processes : {"1", "3"}) {
        const CommandResult limited = runAs(processes, "8");
        EXPECT_EQ(limited.ExitStatus, 1) << processes;
        EXPECT_EQ(limited.Output, oneByOne.Output) << processes;
    }
}

} // namespace
} // namespace qivtest
