// The names qivtool's commands find images by, and make them under, as diskqiv does.
#include "qivtool/image_names.h"

#include "image/image_name.h"
#include "platform/file_io.h"
#include "platform/staged_output.h"

#include <vector>

namespace {

bool ExistsOrKept(const std::string& name, bool kept) {
    if (FileNameExists(name.c_str())) {
        return true;
    }
    char work[FileNameCapacity];
    return kept && StagedWorkName(name.c_str(), work, sizeof work) && FileNameExists(work);
}

// The name completed with ".QIV" (in any case found), or the name as given where it has an
// extension or no name to complete: "dir/" stays a folder's name.
std::string Completed(const std::string& given) {
    const PathParts parts = SplitPath(given);
    if (!parts.Extension.empty() || parts.Name.empty()) {
        return given;
    }
    std::vector<char> completed(given.size() + DefaultExtension.size() + 1);
    const size_t length = CompleteImageName(given, completed.data());
    return std::string(completed.data(), length);
}

std::string Found(const std::string& given, bool kept) {
    if (given.empty() || ExistsOrKept(given, kept)) {
        return given;
    }
    const std::string name = Completed(given);
    return ExistsOrKept(name, kept) ? name : given;
}

} // namespace

std::string OutputImageName(const std::string& given) {
    return given.empty() ? given : Completed(given);
}

std::string FoundImageName(const std::string& given) {
    return Found(given, false);
}

std::string FoundRescueImageName(const std::string& given) {
    const std::string found = Found(given, true);
    // Neither the name nor its completed name is there: a new image, named as diskqiv names one.
    return found == given && !ExistsOrKept(given, true) ? OutputImageName(given) : found;
}
