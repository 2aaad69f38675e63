#pragma once
// The command line: the parameters joined into ParamLine for the switch search, the drive chosen,
// and the image file name taken from the last parameter.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Room for everything Linux can pass to a program: at most 6 MiB of argument strings in all, and
// 128 KiB for any one of them.
constexpr size_t ParamLineCapacity = 6 * 1024 * 1024;
constexpr size_t ParameterCapacity = 128 * 1024;

constexpr int16_t DriveA = 0;
constexpr int16_t DriveB = 1;
constexpr int16_t NoDrive = 2;

extern int16_t DriveSelect;

// The parameters as delivered, less those that hold nothing but blanks and control characters
// (no word on a command line).
struct Parameters {
    int Count = 0;
    const char* const* Words = nullptr; // Words[0 .. Count - 1]
};
// Moves the parameters that are words to the front of argv[1..]; returns how many there are.
Parameters CollectParameters(int argc, char** argv);

// Joins every parameter but the last, and the last too when it consists of switches alone (so a
// path such as /backup/dfoo.qiv never selects a drive or a direction), upper-casing a to z.
void BuildParamLine(const Parameters& parameters);
std::string_view ParamLine();

// True when the switch's text occurs anywhere in ParamLine.
bool ParamLineHas(std::string_view switchText);

// True when `parameter` is a run of the switches /?, /A, /B, /DF and /FD, in any case.
bool IsSwitchesOnly(std::string_view parameter);

// DriveSelect from ParamLine: /B wins over /A; NoDrive when neither is given.
void SelectDrive();
