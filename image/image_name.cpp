// An image's name split into its parts and completed with .QIV.
#include "image/image_name.h"

#include "platform/file_io.h"

#include <cstring>
#include <initializer_list>

namespace {

// Tries the spellings in place, with `extensionAt` the index of the dot. Only the case of three
// letters changes, so the length the caller holds stays right.
void FindDefaultExtensionInAnyCase(char* name, size_t extensionAt) {
    if (FileNameExists(name)) {
        return;
    }
    char* letters = name + extensionAt + 1;
    // Bit i of the mask makes letter i upper case: "qiv" first; 7, "QIV", was tried already.
    for (unsigned upperMask = 0; upperMask < 7; ++upperMask) {
        // Mask 0 gives "qiv", 1 gives "Qiv" and 5 gives "QiV".
        for (size_t i = 0; i < 3; ++i) {
            const char upper = DefaultExtension[i + 1];
            letters[i] = (upperMask & (1u << i)) ? upper : static_cast<char>(upper - 'A' + 'a');
        }
        if (FileNameExists(name)) {
            return;
        }
    }
    // No spelling exists: the last try, mask 6, left "qIV" behind, so the upper-case default is
    // put back.
    memcpy(letters, DefaultExtension.data() + 1, 3);
}

} // namespace

PathParts SplitPath(std::string_view path) {
    // The directory is cut off first, so that a dot in it starts no extension: "a.b/disk.tar.gz"
    // gives "a.b/", "disk" and ".tar.gz".
    const size_t lastSeparator = path.find_last_of("/\\:");
    const size_t restStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    PathParts parts;
    parts.Directory = path.substr(0, restStart);
    const std::string_view rest = path.substr(restStart);
    const size_t dot = rest.find('.');
    parts.Name = rest.substr(0, dot);
    parts.Extension = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot);
    return parts;
}

size_t CompleteImageName(std::string_view path, char* out) {
    const PathParts parts = SplitPath(path);
    size_t length = 0;
    for (std::string_view part : {parts.Directory, parts.Name,
                                  parts.Extension.empty() ? DefaultExtension : parts.Extension}) {
        memcpy(out + length, part.data(), part.size());
        length += part.size();
    }
    out[length] = '\0';
    // An extension the caller gave is kept as typed, even a lone dot: "disk." stays "disk.".
    if (parts.Extension.empty()) {
        FindDefaultExtensionInAnyCase(out, length - DefaultExtension.size());
    }
    return length;
}
