/*
 * Obtains reference digests by running sha256sum and md5sum as child processes and cutting the
 * digest from what they print; bytes in memory are first written to a file and then take the same
 * route.
 */
#include "system_digests.h"

#include "fixtures/child_command.h"
#include "fixtures/disks.h"

#include <stdexcept>

namespace qivtest {

namespace {

std::string FirstWordOf(const std::string& program, const std::string& path) {
    const CommandResult result = RunCommand({program, path});
    const size_t space = result.Output.find(' ');
    // The digest ends at the first space, so output without one counts as a failure even when the
    // exit status is 0.
    if (result.ExitStatus != 0 || space == std::string::npos) {
        throw std::runtime_error(program + " " + path + " failed: " + result.Output);
    }
    return result.Output.substr(0, space);
}

} // namespace

FileDigests SystemDigestsOf(const std::string& path) {
    return {FirstWordOf("sha256sum", path), FirstWordOf("md5sum", path)};
}

FileDigests SystemDigestsOfBytes(const std::string& dir, const std::string& bytes) {
    const std::string path = dir + "/digest-input";
    WriteFile(path, bytes);
    return SystemDigestsOf(path);
}

} // namespace qivtest
