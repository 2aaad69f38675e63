#pragma once
// The command line: the parameters joined into ParamLine for the switch search, the drive chosen,
// and the image file name taken from the last parameter.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Room for any one parameter Linux can pass: 128 KiB.
constexpr size_t ParameterCapacity = 128 * 1024;

constexpr int16_t DriveA = 0;
constexpr int16_t DriveB = 1;
constexpr int16_t NoDrive = 2;

// The parameters as delivered, less those that hold nothing but blanks and control characters
// (no word on a command line).
struct Parameters {
    int Count = 0;
    const char* const* Words = nullptr; // Words[0 .. Count - 1]
};
// Moves the parameters that are words to the front of argv[1..]; returns how many there are.
Parameters CollectParameters(int argc, char** argv);

// ParamLine: every parameter but the last joined, and the last too when it consists of switches
// alone (so a path such as /backup/dfoo.qiv never selects a drive or a direction), a to z
// upper-cased. It is searched where the parameters stand, never copied: Linux may pass megabytes.
struct ParamLine {
    Parameters Words;
    int Joined = 0; // the parameters that make it: Words[0 .. Joined - 1]
};
ParamLine BuildParamLine(const Parameters& parameters);

// True when the switch's text occurs anywhere in ParamLine, across parameters too.
bool ParamLineHas(const ParamLine& line, std::string_view switchText);
// ParamLine's length and its character `index`, upper-cased.
size_t ParamLineLength(const ParamLine& line);
char ParamLineChar(const ParamLine& line, size_t index);

// True when `parameter` is a run of the switches /?, /A, /B, /DF, /FD and /Y, in any case.
bool IsSwitchesOnly(std::string_view parameter);

// The first parameter that would be switches alone with "/" where it has "-" (-A, -df, -a-DF),
// as Unix habit types them; -1 when there is none.
int DashedSwitches(const Parameters& parameters);

// The drive from ParamLine: /B wins over /A; NoDrive when neither is given.
int16_t SelectDrive(const ParamLine& line);
