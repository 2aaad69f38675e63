// The command line: which parameters count, how they are joined for the switch search, and which
// drive they choose.
#include "front/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// argv as the kernel hands it over: writable strings after the program name.
struct Argv {
    // Owns the characters that Pointers refers to. Copying an Argv would leave the copy's pointers
    // at the original's strings, so it is used where it was built.
    std::vector<std::string> Storage;
    std::vector<char*> Pointers;
    explicit Argv(std::vector<std::string> parameters) : Storage(std::move(parameters)) {
        // Must come before any pointer is taken, since inserting moves the strings.
        Storage.insert(Storage.begin(), "qiv");
        for (std::string& s : Storage) {
            Pointers.push_back(s.data());
        }
        // The closing null is not counted: "/A" and "/DF" give a Count of 3 and four pointers.
        Pointers.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(Storage.size()); }
};

std::vector<std::string> Words(const Parameters& p) {
    return std::vector<std::string>(p.Words, p.Words + p.Count);
}

TEST(CollectParameters, DropsParametersOfBlanksAndControlCharactersOnly) {
    // A parameter is dropped when it holds nothing above the space character. 0x7F stays, and so
    // does 0xFF, which a signed comparison would take for a negative number and drop. Kept
    // parameters are not trimmed: " a " keeps its blanks.
    const struct {
        std::vector<std::string> Given;
        std::vector<std::string> Kept;
    } cases[] = {
        {{}, {}},
        {{""}, {}},
        {{"  \t"}, {}},
        {{"", " ", "\t\r\n", "\x01\x1f", std::string(1, '\x7f')}, {std::string(1, '\x7f')}},
        {{"/A", "", "/DF", "  ", "img"}, {"/A", "/DF", "img"}},
        {{" a "}, {" a "}},
        {{"a\tb"}, {"a\tb"}},
        {{"\xff"}, {"\xff"}},
        {{"\x20\x21"}, {"\x20\x21"}},
    };
    for (const auto& c : cases) {
        Argv argv(c.Given);
        const Parameters p = CollectParameters(argv.Count(), argv.Pointers.data());
        EXPECT_EQ(Words(p), c.Kept) << "from " << c.Given.size() << " parameters";
    }
}

TEST(IsSwitchesOnly, RunsOfKnownSwitchesInAnyCase) {
    // Each switch must be followed by another "/" or by the end, so "/dfoo" and "/df/" fail.
    // "/backup/dfoo.qiv" begins like "/b" but goes on with other letters, which makes it a name.
    const struct {
        const char* Parameter;
        bool Switches;
    } cases[] = {
        {"/DF", true},       {"/df", true},     {"/a/df", true}, {"/?", true},
        {"/A/B/FD/?", true}, {"/Fd/dF", true},  {"/b", true},    {"", false},
        {"/", false},        {"/DFX", false},   {"/d", false},   {"/df/", false},
        {"/ DF", false},     {"/a ", false},    {"A/DF", false}, {"/backup/dfoo.qiv", false},
        {"/dfoo", false},    {"/a/b/c", false}, {"//a", false},  {"/?x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSwitchesOnly(c.Parameter), c.Switches) << "\"" << c.Parameter << "\"";
    }
}

// A command line and the ParamLine built from it, which stands in the parameters themselves.
struct Line {
    // Declared before Built because members are initialised in this order, and Built is made from
    // these strings and refers to them.
    Argv Arguments;
    ParamLine Built;
    explicit Line(std::vector<std::string> parameters)
        : Arguments(std::move(parameters)),
          Built(BuildParamLine(CollectParameters(Arguments.Count(), Arguments.Pointers.data()))) {}
    std::string Text() const {
        std::string text;
        for (size_t i = 0; i < ParamLineLength(Built); ++i) {
            text += ParamLineChar(Built, i);
        }
        return text;
    }
};

std::string ParamLineOf(std::vector<std::string> parameters) {
    // The temporary Line lives until the end of this statement, so Text has copied the characters
    // out before their strings go.
    return Line(std::move(parameters)).Text();
}

TEST(BuildParamLine, JoinsAndUpperCasesLeavingOutAnImageName) {
    // The last parameter is left out unless it is made of switches: "BACKUP" at the end goes,
    // "/a/df" on its own stays, and "BACKUP" in front of other parameters is joined like the rest.
    const struct {
        std::vector<std::string> Parameters;
        // Upper-casing touches a to z alone: the ASCII neighbours "`" and "{" and the bytes above
        // 0x7F come through unchanged.
        std::string Line;
    } cases[] = {
        {{"/A", "/DF", "BACKUP"}, "/A/DF"},
        {{"/a", "/df", "backup"}, "/A/DF"},
        {{"BACKUP", "/A", "/DF"}, "BACKUP/A/DF"},
        {{"/a", "/backup/dfoo.qiv"}, "/A"},
        {{"/a/df"}, "/A/DF"},
        {{"/a", "", "/fd", "  ", "x"}, "/A/FD"},
        {{"x", "/?"}, "X/?"},
        {{"img"}, ""},
        {{"az", "AZ", "`{@[", "x"}, "AZAZ`{@["},
        {{"/a\xc3\xa9\xff\xdf~z", "n"}, "/A\xc3\xa9\xff\xdf~Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParamLineOf(c.Parameters), c.Line) << "from " << c.Parameters.size();
    }
}

TEST(BuildParamLine, HoldsAParameterOfAHundredKilobytes) {
    const std::string big(100 * 1024, 'q');
    EXPECT_EQ(ParamLineOf({big + "/df", "/a", "img"}), std::string(big.size(), 'Q') + "/DF/A");
}

TEST(SelectDrive, DriveBWinsOverDriveA) {
    // The drive is searched for in the joined line, not word by word. "my/bin" before the end
    // therefore chooses drive B through its "/b", while "/tmp/a/b/img" at the end is left out as
    // the image name and chooses none.
    const struct {
        std::vector<std::string> Parameters;
        int16_t Drive;
        bool Df;
        bool Fd;
    } cases[] = {
        {{"/A", "/DF", "img"}, DriveA, true, false},
        {{"/b", "/fd", "img"}, DriveB, false, true},
        {{"/A", "/B", "/DF", "img"}, DriveB, true, false},
        {{"/B", "/A", "/DF", "img"}, DriveB, true, false},
        {{"/a/b/df/fd", "img"}, DriveB, true, true},
        {{"/DF", "img"}, NoDrive, true, false},
        {{"/DF", "/tmp/a/b/img"}, NoDrive, true, false},
        {{"/DF", "/a/b"}, DriveB, true, false}, // the last parameter is made of switches
        {{"my/bin", "/df", "img"}, DriveB, true, false},
        {{"img"}, NoDrive, false, false},
    };
    for (const auto& c : cases) {
        const Line line(c.Parameters);
        EXPECT_EQ(SelectDrive(line.Built), c.Drive) << line.Text();
        EXPECT_EQ(ParamLineHas(line.Built, "/DF"), c.Df) << line.Text();
        EXPECT_EQ(ParamLineHas(line.Built, "/FD"), c.Fd) << line.Text();
    }
}

// A switch is found where the joined line holds it, across the parameters it was joined from.
TEST(ParamLineHas, FindsASwitchThatSpansTwoParameters) {
    // "/D", "f/" and "a" join to "/Df/a" and are upper-cased; "img" is left out as the image name.
    const Line line({"/D", "f/", "a", "img"});
    EXPECT_EQ(line.Text(), "/DF/A");
    EXPECT_TRUE(ParamLineHas(line.Built, "/DF"));
    EXPECT_TRUE(ParamLineHas(line.Built, "/A"));
    EXPECT_FALSE(ParamLineHas(line.Built, "/FD"));
}

} // namespace
