#pragma once
// The name of an image file, as both programs complete it: a name without an extension gets
// ".QIV"; where NAME.QIV does not exist but NAME.qiv in another case of those letters does, that
// file is meant (images copied off DOS media are often lower case).
#include <cstddef>
#include <string_view>

constexpr std::string_view DefaultExtension = ".QIV";

struct PathParts {
    std::string_view Directory; // up to and including the last "/", "\" or ":"
    std::string_view Name;      // the rest, up to its first "."
    std::string_view Extension; // from that "." on; empty when there is none
};

// Splits `path` into its three parts; nothing is cut.
PathParts SplitPath(std::string_view path);

// Writes the completed name of `path`, NUL-terminated, into `out`, which has room for
// path.size() + DefaultExtension.size() + 1 bytes; returns its length.
size_t CompleteImageName(std::string_view path, char* out);
