#pragma once
// The SHA-256 of a file read from its start to its end, as sha256sum gives it: for a file listed
// in a manifest that is no image, or one named as an image that no image reader takes.
#include "image/record.h"

#include <string>

enum class FileDigestResult {
    Done,        // `digest` holds it
    Missing,     // nothing of that name (ENOENT, ENOTDIR)
    Failed,      // the open or a read failed, or the name is no file to read to an end: `error`
    Interrupted, // a signal came: the command ends as it asks
};

// `buffer` is the caller's, so that no file read allocates one.
FileDigestResult FileSha256(const char* name, RecordBatch& buffer, std::string& digest, int& error);
