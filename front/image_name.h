#pragma once
// The image file name: the last parameter, given the extension ".QIV" when it has none.
#include <string_view>

struct PathParts {
    std::string_view Directory; // up to and including the last "/", "\" or ":"
    std::string_view Name;      // the rest, up to its first "."
    std::string_view Extension; // from that "." on; empty when there is none
};

// Splits `path` into its three parts; nothing is cut.
PathParts SplitPath(std::string_view path);

// Sets ImageName from the last parameter.
void CompleteImageName(std::string_view lastParameter);

// The completed name, NUL-terminated.
const char* ImageName();

constexpr std::string_view DefaultExtension = ".QIV";
