/*
 * Screens out the empty name before the lookup; `name` must not be null.
 */
#include "front/file_exists.h"

#include "platform/files.h"

bool FileExists(const char* name) {
    return name[0] != '\0' && FileNameExists(name);
}
