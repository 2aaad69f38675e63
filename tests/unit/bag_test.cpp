// The pieces of a BagIt bag: bagit.txt, bag-info.txt and a payload manifest as the bag's files,
// held against a validator written from RFC 8493's rules, which itself must find each fault of a
// broken bag; and the reading of a manifest in sha256sum's form.
#include "convert/bag.h"
#include "fixtures/bag_validator.h"
#include "fixtures/child_command.h"
#include "fixtures/disks.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qivtest {
namespace {

std::string Sha256Of(const std::string& path) {
    const CommandResult result = RunCommand({"sha256sum", "--", path});
    // A name it had to escape (a line end in it) puts a backslash before the digest.
    const size_t start = !result.Output.empty() && result.Output[0] == '\\' ? 1 : 0;
    return result.Output.substr(start, 64);
}

// A bag of two images, one in a folder and one whose name holds '%' and a line end, made of the
// pieces; the `change` done to it before it is checked.
std::vector<std::string> ProblemsOfABag(const std::function<void(const std::string&)>& change) {
    TempDir dir;
    const std::string bag = dir.Path();
    mkdir((bag + "/data").c_str(), 0755);
    mkdir((bag + "/data/box 1").c_str(), 0755);
    WriteFile(bag + "/data/box 1/DISK-0001.QIV", std::string(516 * 3, 'a'));
    WriteFile(bag + "/data/100%\nsure.QIV", std::string(1000, 'b'));
    std::vector<ManifestEntry> entries;
    for (const char* path : {"data/box 1/DISK-0001.QIV", "data/100%\nsure.QIV"}) {
        entries.push_back({Sha256Of(bag + "/" + path), path});
    }
    WriteFile(bag + "/bagit.txt", BagitText());
    WriteFile(bag + "/manifest-sha256.txt", ManifestText(entries));
    BagInfo info;
    info.BaggingDate = 1700000000;
    info.PayloadBytes = 516 * 3 + 1000;
    info.PayloadFiles = 2;
    info.SoftwareAgent = "qivtool 1.0.0";
    WriteFile(bag + "/bag-info.txt", BagInfoText(info));
    change(bag);
    return BagProblems(bag);
}

TEST(Bag, ThePiecesMakeAValidBagAndTheValidatorFindsEachFault) {
    struct Case {
        const char* Why;
        std::function<void(const std::string&)> Change;
        std::string Found; // a part of a problem found; empty: valid
    };
    const Case cases[] = {
        {"the bag as made", [](const std::string&) {}, ""},
        {"bagit.txt with CR LF line ends",
         [](const std::string& bag) {
             WriteFile(bag + "/bagit.txt",
                       "BagIt-Version: 1.0\r\nTag-File-Character-Encoding: UTF-8\r\n");
         },
         ""},
        {"a payload file the manifest does not list",
         [](const std::string& bag) { WriteFile(bag + "/data/box 1/extra.QIV", "x"); },
         "does not list data/box 1/extra.QIV"},
        {"a listed file that is not there",
         [](const std::string& bag) { unlink((bag + "/data/box 1/DISK-0001.QIV").c_str()); },
         "which is not there"},
        {"a file whose digest is not its own",
         [](const std::string& bag) {
             WriteFile(bag + "/data/box 1/DISK-0001.QIV", std::string(516 * 3, 'c'));
         },
         "the digest of data/box 1/DISK-0001.QIV does not match"},
        {"a Payload-Oxum that does not count data/",
         [](const std::string& bag) {
             const std::string info = ReadFile(bag + "/bag-info.txt");
             WriteFile(bag + "/bag-info.txt",
                       info.substr(0, info.find("Payload-Oxum")) + "Payload-Oxum: 2548.3\n");
         },
         "but data/ holds 2548.2"},
        {"a bagit.txt of another version",
         [](const std::string& bag) {
             WriteFile(bag + "/bagit.txt",
                       "BagIt-Version: 0.97\nTag-File-Character-Encoding: UTF-8\n");
         },
         "bagit.txt is not BagIt 1.0's declaration"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> problems = ProblemsOfABag(c.Change);
        if (c.Found.empty()) {
            EXPECT_EQ(problems, std::vector<std::string>{}) << c.Why;
            continue;
        }
        // A file more or less also breaks Payload-Oxum: the fault named must be among those found.
        EXPECT_TRUE(std::any_of(
            problems.begin(), problems.end(),
            [&](const std::string& problem) { return problem.find(c.Found) != std::string::npos; }))
            << c.Why << ": " << ::testing::PrintToString(problems);
    }
}

TEST(Bag, InfoAndManifestTexts) {
    BagInfo info;
    info.BaggingDate = 1700000000; // 2023-11-14 22:13:20 UTC
    info.PayloadBytes = 1486596;
    info.PayloadFiles = 1;
    info.SoftwareAgent = "qivtool 1.0.0\nForged-Label: x";
    EXPECT_EQ(BagInfoText(info), "Bagging-Date: 2023-11-14\nPayload-Oxum: 1486596.1\n"
                                 "Bag-Software-Agent: qivtool 1.0.0 Forged-Label: x\n");
    EXPECT_EQ(BagEncodedPath("data/50%\r\nof it.QIV"), "data/50%25%0D%0Aof it.QIV");
    EXPECT_EQ(ManifestText({{"ab", "data/a b"}, {"cd", "data/%"}}), "ab  data/a b\ncd  data/%25\n");
}

TEST(Bag, ManifestsInSha256sumsFormAreRead) {
    const std::string digest(64, 'a');
    const std::string upper(64, 'B');
    struct Case {
        const char* Why;
        std::string Text;
        bool Read;
        size_t BadLine;
        std::vector<std::pair<std::string, std::string>> Entries;
    };
    const Case cases[] = {
        {"two blanks, as sha256sum writes",
         digest + "  data/a.QIV\n",
         true,
         0,
         {{digest, "data/a.QIV"}}},
        {"a tab, CR LF, an upper-case digest, a blank line, no line end at the end",
         digest + "\tdata/a b.QIV\r\n\n" + upper + " data/c.QIV",
         true,
         0,
         {{digest, "data/a b.QIV"}, {std::string(64, 'b'), "data/c.QIV"}}},
        {"sha256sum's binary mark", digest + " *data/a.QIV\n", true, 0, {{digest, "data/a.QIV"}}},
        {"percent-encoded line ends and percent signs",
         digest + "  data/x%0Ay%0d%25z%41\n",
         true,
         0,
         {{digest, "data/x\ny\r%z%41"}}},
        // A backslash is a byte of the name in BagIt's lines; sha256sum escapes the names with one
        // (or a line end) and marks their lines with a backslash in front.
        {"a backslash as BagIt writes it",
         digest + "  data/disk\\one%252.QIV\n",
         true,
         0,
         {{digest, "data/disk\\one%2.QIV"}}},
        {"a backslash and a line end as sha256sum escapes them",
         "\\" + digest + "  data/disk\\\\one\\n%25.QIV\n",
         true,
         0,
         {{digest, "data/disk\\one\n%25.QIV"}}},
        {"an escape sha256sum never writes", "\\" + digest + "  data/a\\t.QIV\n", false, 1, {}},
        {"a digest too short", digest.substr(1) + "  data/a.QIV\n", false, 1, {}},
        {"no blank after the digest", digest + "data/a.QIV\n", false, 1, {}},
        {"no path", "\n" + digest + "  \n", false, 2, {}},
        {"not hex", std::string(64, 'g') + "  data/a.QIV\n", false, 1, {}},
    };
    for (const Case& c : cases) {
        ManifestReading reading;
        EXPECT_EQ(ReadManifest(c.Text, 64, reading), c.Read) << c.Why;
        EXPECT_EQ(reading.BadLine, c.BadLine) << c.Why;
        if (!c.Read) {
            EXPECT_FALSE(reading.Problem.empty()) << c.Why;
            continue;
        }
        std::vector<std::pair<std::string, std::string>> entries;
        for (const ManifestEntry& entry : reading.Entries) {
            entries.emplace_back(entry.Digest, entry.Path);
        }
        EXPECT_EQ(entries, c.Entries) << c.Why;
    }
}

} // namespace
} // namespace qivtest
