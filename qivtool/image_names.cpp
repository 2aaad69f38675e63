/*
 * Both entry points run one lookup and differ only in whether a kept work file may stand in for
 * the name. It tries the name as given, then its completed form, and otherwise hands the given
 * name back, so no failure is reported here.
 */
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

std::string Found(const std::string& given, bool kept) {
    if (given.empty() || ExistsOrKept(given, kept)) {
        return given;
    }
    const PathParts parts = SplitPath(given);
    // A name that has an extension, or no name part at all, is not completed.
    if (!parts.Extension.empty() || parts.Name.empty()) {
        return given;
    }
    std::vector<char> completed(given.size() + DefaultExtension.size() + 1);
    const size_t length = CompleteImageName(given, completed.data());
    std::string name(completed.data(), length);
    return ExistsOrKept(name, kept) ? name : given;
}

} // namespace

std::string FoundImageName(const std::string& given) {
    return Found(given, false);
}

std::string FoundRescueImageName(const std::string& given) {
    return Found(given, true);
}
