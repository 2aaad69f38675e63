// The parameters joined, the switches found, the drive and the image name taken (command_line.h).
#include "front/command_line.h"

#include "front/ending.h"

#include <cstring>

namespace {

// A byte above 32 makes a word. The unsigned cast keeps bytes from 128 up, such as those of UTF-8
// names, from comparing as negative where char is signed. An empty parameter is no word.
bool IsWord(const char* parameter) {
    for (const char* c = parameter; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) > 32) {
            return true;
        }
    }
    return false;
}

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only `rest` is upper-cased, so `switchText` must be given in capitals.
bool StartsWithSwitch(std::string_view rest, std::string_view switchText) {
    if (rest.size() < switchText.size()) {
        return false;
    }
    for (size_t i = 0; i < switchText.size(); ++i) {
        if (UpperAscii(rest[i]) != switchText[i]) {
            return false;
        }
    }
    return true;
}

// A place in ParamLine: parameter `Word`, character `At` of it.
struct Place {
    int Word = 0;
    size_t At = 0;
};

// Steps over parameters that end here; false at the end of ParamLine.
bool Settle(const ParamLine& line, Place& place) {
    // A loop, not a single test, because an empty parameter ends at its first character and is
    // stepped over too.
    while (place.Word < line.Joined && line.Words.Words[place.Word][place.At] == '\0') {
        ++place.Word;
        place.At = 0;
    }
    return place.Word < line.Joined;
}

// `place` is a copy, so a failed match leaves the caller's position alone. Settling before each
// character lets a switch span parameters: "/" followed by "a" matches "/A".
bool MatchesAt(const ParamLine& line, Place place, std::string_view switchText) {
    for (char wanted : switchText) {
        if (!Settle(line, place) || UpperAscii(line.Words.Words[place.Word][place.At]) != wanted) {
            return false;
        }
        ++place.At;
    }
    return true;
}

} // namespace

Parameters CollectParameters(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (IsWord(argv[i])) {
            CheckRange(count + 1, 1, argc - 1);
            // `count` is below `i` here, so the write lands on the slot being read or an earlier
            // one, and no unread parameter is lost.
            argv[1 + count++] = argv[i];
        }
    }
    Parameters parameters;
    parameters.Count = count;
    parameters.Words = argv + 1;
    return parameters;
}

bool IsSwitchesOnly(std::string_view parameter) {
    static constexpr std::string_view Switches[] = {"/DF", "/FD", "/?", "/A", "/B", "/Y"};
    // Without this test an empty parameter would skip the loop and count as switches.
    if (parameter.empty()) {
        return false;
    }
    // Strips one switch per round: "/a/DF" leaves "/DF", then nothing, and is true; "/backup"
    // leaves "ackup", which starts with no switch, and is false.
    while (!parameter.empty()) {
        bool matched = false;
        for (std::string_view switchText : Switches) {
            if (StartsWithSwitch(parameter, switchText)) {
                parameter.remove_prefix(switchText.size());
                matched = true;
                break;
            }
        }
        if (!matched) {
            return false;
        }
    }
    return true;
}

int DashedSwitches(const Parameters& parameters) {
    for (int i = 0; i < parameters.Count; ++i) {
        const std::string_view word = parameters.Words[i];
        // The upper limit is the size of `slashed`, which holds the word without a terminator.
        if (word.size() < 2 || word.size() > 32 || word[0] != '-') {
            continue;
        }
        char slashed[32];
        for (size_t c = 0; c < word.size(); ++c) {
            slashed[c] = word[c] == '-' ? '/' : word[c];
        }
        if (IsSwitchesOnly(std::string_view(slashed, word.size()))) {
            return i;
        }
    }
    return -1;
}

ParamLine BuildParamLine(const Parameters& parameters) {
    ParamLine line;
    line.Words = parameters;
    // For "/A x.qiv" this gives 1, leaving the name out; for "/A /DF" the test below raises it to
    // 2.
    line.Joined = parameters.Count > 0 ? parameters.Count - 1 : 0;
    if (parameters.Count > 0 && IsSwitchesOnly(parameters.Words[parameters.Count - 1])) {
        line.Joined = parameters.Count;
    }
    return line;
}

bool ParamLineHas(const ParamLine& line, std::string_view switchText) {
    // Settle runs before each step, so `At` stands on a character and moves no further than the
    // terminator.
    for (Place place; Settle(line, place); ++place.At) {
        if (MatchesAt(line, place, switchText)) {
            return true;
        }
    }
    return false;
}

size_t ParamLineLength(const ParamLine& line) {
    size_t length = 0;
    for (int i = 0; i < line.Joined; ++i) {
        length += strlen(line.Words.Words[i]);
    }
    return length;
}

char ParamLineChar(const ParamLine& line, size_t index) {
    for (int i = 0; i < line.Joined; ++i) {
        const size_t length = strlen(line.Words.Words[i]);
        if (index < length) {
            return UpperAscii(line.Words.Words[i][index]);
        }
        // Makes `index` relative to the next parameter: with "/A" and "/DF", index 3 becomes 1,
        // the "D".
        index -= length;
    }
    return '\0';
}

int16_t SelectDrive(const ParamLine& line) {
    int16_t drive = NoDrive;
    if (ParamLineHas(line, "/A")) {
        drive = DriveA;
    }
    // A separate test, not an else: it runs last and so overrides /A.
    if (ParamLineHas(line, "/B")) {
        drive = DriveB;
    }
    return drive;
}
