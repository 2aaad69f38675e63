#pragma once
// The digests of a file as the system's own sha256sum and md5sum give them: the reference that
// qivtool's digests must equal.
#include <string>

namespace qivtest {

struct FileDigests {
    std::string Sha256;
    std::string Md5;
};

// Runs sha256sum and md5sum on `path`; throws when either fails.
FileDigests SystemDigestsOf(const std::string& path);

// The same of `bytes`, written to a file in `dir` first.
FileDigests SystemDigestsOfBytes(const std::string& dir, const std::string& bytes);

} // namespace qivtest
