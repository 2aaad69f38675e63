#pragma once
// The image file name: the last parameter, given the extension ".QIV" when it has none.
#include "front/command_line.h"

#include <string_view>

constexpr std::string_view DefaultExtension = ".QIV";

struct PathParts {
    std::string_view Directory; // up to and including the last "/", "\" or ":"
    std::string_view Name;      // the rest, up to its first "."
    std::string_view Extension; // from that "." on; empty when there is none
};

// Splits `path` into its three parts; nothing is cut.
PathParts SplitPath(std::string_view path);

struct ImageName {
    char Chars[ParameterCapacity + DefaultExtension.size() + 1] = {}; // NUL-terminated
};

// The name completed from the last parameter. Where NAME.QIV does not exist but NAME.qiv, in any
// case of those three letters, does, the name is that file's.
void CompleteImageName(std::string_view lastParameter, ImageName& name);
