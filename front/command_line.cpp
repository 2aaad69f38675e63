#include "front/command_line.h"

#include "front/ending.h"

int16_t DriveSelect = NoDrive;

namespace {

char ParamLineChars[ParamLineCapacity];
size_t ParamLineLength = 0;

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

void Append(const char* text) {
    for (const char* c = text; *c != '\0' && ParamLineLength < ParamLineCapacity; ++c) {
        ParamLineChars[ParamLineLength++] = UpperAscii(*c);
    }
}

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

} // namespace

Parameters CollectParameters(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (IsWord(argv[i])) {
            CheckRange(count + 1, 1, argc - 1);
            argv[1 + count++] = argv[i];
        }
    }
    Parameters parameters;
    parameters.Count = count;
    parameters.Words = argv + 1;
    return parameters;
}

bool IsSwitchesOnly(std::string_view parameter) {
    static constexpr std::string_view Switches[] = {"/DF", "/FD", "/?", "/A", "/B"};
    if (parameter.empty()) {
        return false;
    }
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

void BuildParamLine(const Parameters& parameters) {
    ParamLineLength = 0;
    for (int i = 0; i + 1 < parameters.Count; ++i) {
        Append(parameters.Words[i]);
    }
    if (parameters.Count > 0 && IsSwitchesOnly(parameters.Words[parameters.Count - 1])) {
        Append(parameters.Words[parameters.Count - 1]);
    }
}

std::string_view ParamLine() {
    return {ParamLineChars, ParamLineLength};
}

bool ParamLineHas(std::string_view switchText) {
    return ParamLine().find(switchText) != std::string_view::npos;
}

void SelectDrive() {
    DriveSelect = NoDrive;
    if (ParamLineHas("/A")) {
        DriveSelect = DriveA;
    }
    if (ParamLineHas("/B")) {
        DriveSelect = DriveB;
    }
}
