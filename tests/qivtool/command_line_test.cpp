// The Unix conventions of qivtool: --help, --version, usage errors with status 2, and failures
// that name the file and the reason.
#include "fixtures/child_command.h"
#include "fixtures/disks.h"
#include "tool_run.h"

#include <cctype>
#include <gtest/gtest.h>
#include <sstream>
#include <utility>

namespace qivtest {
namespace {

TEST(QivtoolCommandLine, HelpListsEverySubcommandOnStandardOutput) {
    const ToolResult result = RunQivtool({"--help"});
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    // Only the presence of each word somewhere in the text is checked. Order and summaries are
    // compared in the test of diskqiv's help below.
    for (const char* subcommand :
         {"info", "verify", "extract", "pack", "compare", "map", "rescue"}) {
        EXPECT_NE(result.Stdout.find(subcommand), std::string::npos) << subcommand;
    }
    // The program that makes the images from a drive, and writes them back, is named too.
    for (const char* other : {"diskqiv /A /DF NAME", "diskqiv /A /FD NAME", "man diskqiv"}) {
        EXPECT_NE(result.Stdout.find(other), std::string::npos) << other << "\n" << result.Stdout;
    }
    EXPECT_EQ(result.Stderr, "");
}

// The lines of a --help text after the line that starts with `heading`, up to an empty one: each
// as its first word and the rest, the first letter of the rest in lower case.
std::vector<std::pair<std::string, std::string>> ListAfter(const std::string& text,
                                                           const std::string& heading) {
    std::vector<std::pair<std::string, std::string>> listed;
    std::istringstream lines(text);
    std::string line;
    bool in = false;
    while (std::getline(lines, line)) {
        // The heading line itself is skipped too, so the list begins with the line after it. The
        // heading need only match the start of its line, and if no line matches, the result is
        // empty.
        if (!in) {
            in = line.rfind(heading, 0) == 0;
            continue;
        }
        if (line.empty()) {
            break;
        }
        // Extraction skips the indent and std::ws the padding after the name, so two helps that
        // align their columns differently still give equal pairs.
        std::istringstream words(line);
        std::string name;
        std::string rest;
        words >> name >> std::ws;
        std::getline(words, rest);
        // A name without a summary leaves rest empty; rest[0] is then the terminating null, which
        // is written back unchanged. The cast is needed because tolower is undefined for negative
        // char values.
        rest[0] = static_cast<char>(tolower(static_cast<unsigned char>(rest[0])));
        listed.emplace_back(name, rest);
    }
    return listed;
}

// diskqiv's --help names qivtool's commands from the table qivtool's --help gives: every one, with
// its summary, and no other, each within 80 columns.
TEST(QivtoolCommandLine, DiskqivsHelpNamesEveryCommandOfQivtools) {
    const ToolResult qivtool = RunQivtool({"--help"});
    const CommandResult diskqiv = RunCommand({QIV_BINARY, "--help"});
    ASSERT_EQ(diskqiv.ExitStatus, 0) << diskqiv.Output;
    const auto commands = ListAfter(qivtool.Stdout, "Subcommands:");
    // The fixed count keeps two empty lists from passing as equal below when the heading is not
    // found. It has to change whenever a subcommand is added or removed.
    EXPECT_EQ(commands.size(), 12u) << qivtool.Stdout;
    // Vectors compare element by element, so the order of the commands must agree as well as names
    // and summaries.
    EXPECT_EQ(ListAfter(diskqiv.Output, "Images without a drive, and failing disks: qivtool "
                                        "COMMAND"),
              commands)
        << diskqiv.Output;
    for (const auto& [name, summary] : commands) {
        // The space after the name keeps it from matching a longer name that begins the same way.
        // The match starts at the newline before the line, hence the + 1 and - 1 below: newlines
        // at 100 and 181 enclose 80 characters, which still passes.
        const size_t at = diskqiv.Output.find("\n  " + name + " ");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_LE(diskqiv.Output.find('\n', at + 1) - at - 1, 80u) << name;
    }
}

TEST(QivtoolCommandLine, SubcommandHelpShowsItsArguments) {
    const ToolResult result = RunQivtool({"extract", "--help"});
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    EXPECT_NE(result.Stdout.find("IMAGE"), std::string::npos);
    EXPECT_NE(result.Stdout.find("RAW"), std::string::npos);
    EXPECT_NE(result.Stdout.find("--force"), std::string::npos);
}

TEST(QivtoolCommandLine, VersionOnStandardOutput) {
    const ToolResult result = RunQivtool({"--version"});
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    // The whole output is compared, so a further line after the version would fail here.
    EXPECT_EQ(result.Stdout, std::string("qivtool ") + QIV_VERSION_TEXT + "\n");
}

TEST(QivtoolCommandLine, UsageErrorsGiveStatusTwoAndTouchNothing) {
    TempDir dir;
    const std::string raw = dir.File("disk.img");
    // The input exists, so no case can fail merely because its file is missing; that gives status
    // 1, as the next test shows.
    WriteFile(raw, MakeRawDisk(20));
    // The first case has no argument at all. The numeric ones hold values that must be refused: 0
    // retries, 65536 sectors, 0 and 1025 jobs, and a word in place of a number.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", raw},
        {"info"},
        {"map"},
        {"map", "--json", raw},
        {"extract", "--json", raw, dir.File("out.img")},
        {"extract", raw},
        {"pack", raw},
        {"pack", "--force", raw, dir.File("out.qiv")},
        {"compare", raw},
        {"rescue", raw},
        {"rescue", "--retries", "0", raw, dir.File("out.qiv")},
        {"rescue", "--sectors", "65536", raw, dir.File("out.qiv")},
        {"--no-such-option"},
        {"info", "-x", raw},
        {"verify", "-j", "0", raw},
        {"verify", "--jobs", "1025", raw},
        {"verify", "-j", "many", raw},
        {"verify", "--manifest", dir.File("manifest-sha256.txt"), raw},
        {"verify", "--manifest", "-"},
    };
    for (const std::vector<std::string>& args : cases) {
        // Joined only for the failure messages, to show which case went wrong.
        std::string line;
        for (const std::string& arg : args) {
            line += arg + " ";
        }
        const ToolResult result = RunQivtool(args);
        EXPECT_EQ(result.ExitStatus, 2) << line << "\n" << Describe(result);
        EXPECT_EQ(result.Stdout, "") << line;
        EXPECT_EQ(result.Stderr.rfind("qivtool: ", 0), 0u) << line << "\n" << result.Stderr;
    }
    // Checked once after all the cases: an out.img or out.qiv left by one of them would show up
    // here.
    EXPECT_EQ(DirectoryEntries(dir.Path()), std::vector<std::string>{"disk.img"});

    EXPECT_EQ(RunQivtool({"frobnicate", raw}).Stderr,
              "qivtool: frobnicate: no such subcommand\n"
              "Try 'qivtool --help' for more information.\n");
    EXPECT_EQ(RunQivtool({"verify"}).Stderr, "qivtool: verify needs an IMAGE, or --manifest FILE\n"
                                             "Try 'qivtool --help' for more information.\n");
    EXPECT_EQ(RunQivtool({"verify", "--manifest", dir.File("manifest-sha256.txt"), raw}).Stderr,
              "qivtool: verify takes the images of --manifest FILE or IMAGEs named, not both\n"
              "Try 'qivtool --help' for more information.\n");
}

TEST(QivtoolCommandLine, MissingInputNamesTheFileAndTheReason) {
    TempDir dir;
    const std::string missing = dir.File("nowhere.qiv");
    const std::string other = dir.File("other");
    const std::vector<std::vector<std::string>> cases = {
        {"info", missing},        {"verify", missing},         {"extract", missing, other},
        {"pack", missing, other}, {"compare", missing, other},
    };
    for (const std::vector<std::string>& args : cases) {
        const ToolResult result = RunQivtool(args);
        EXPECT_EQ(result.ExitStatus, 1) << args[0] << "\n" << Describe(result);
        // The whole text is compared, so the reason comes without the usage hint. In the compare
        // case neither file exists, and the first one named must be the one reported.
        EXPECT_EQ(result.Stderr, "qivtool: " + missing + ": No such file or directory\n")
            << args[0];
    }
    // The extract and pack cases name an output, which must not be left behind when the input
    // cannot be opened.
    EXPECT_TRUE(DirectoryEntries(dir.Path()).empty());
}

TEST(QivtoolCommandLine, ADirectoryIsNoImage) {
    TempDir dir;
    const ToolResult result = RunQivtool({"verify", dir.Path()});
    EXPECT_EQ(result.ExitStatus, 1) << Describe(result);
    // On Linux a directory can be opened for reading and only read fails, with EISDIR, so a
    // successful open does not yet prove that there is a file to read.
    EXPECT_EQ(result.Stderr, "qivtool: " + dir.Path() + ": Is a directory\n");
}

TEST(QivtoolCommandLine, ResultsThatCannotBeWrittenAreAFailure) {
    TempDir dir;
    const std::string image = dir.File("disk.qiv");
    // The image is whole, so status 1 can come only from the failed output and not from a fault
    // found in the image.
    WriteFile(image, ExpectedImage(MakeRawDisk(30), 30));
    ToolOptions options;
    // Every write to /dev/full fails with ENOSPC. Output this short may sit in a buffer until it
    // is flushed, so an error that appears only at the end has to count too.
    options.StdoutToDevFull = true;
    for (const char* subcommand : {"info", "verify"}) {
        const ToolResult result = RunQivtool({subcommand, image}, options);
        EXPECT_EQ(result.ExitStatus, 1) << subcommand << "\n" << Describe(result);
        EXPECT_EQ(result.Stderr, "qivtool: standard output: No space left on device\n");
    }
}

TEST(QivtoolCommandLine, RawOutputsAreNamedAsGiven) {
    // Only an image is named as diskqiv names one: extract's raw disk "raw" is "raw".
    TempDir dir;
    WriteFile(dir.File("disk.QIV"), ExpectedImage(MakeRawDisk(10), 10));
    ToolOptions options;
    // The names below are relative, so the tool has to run in the temporary directory to find its
    // input and to leave its output there.
    options.WorkDir = dir.Path();
    const ToolResult result = RunQivtool({"extract", "disk", "raw"}, options);
    ASSERT_EQ(result.ExitStatus, 0) << Describe(result);
    // The argument "disk" has found disk.QIV, with the extension added in upper case, while the
    // output has gained no extension.
    EXPECT_EQ(DirectoryEntries(dir.Path()), (std::vector<std::string>{"disk.QIV", "raw"}));
}

} // namespace
} // namespace qivtest
