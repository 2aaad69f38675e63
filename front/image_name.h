#pragma once
// The image file name: the last parameter, completed as every image name is (image/image_name.h).
#include "front/command_line.h"
#include "image/image_name.h"

#include <string_view>

struct ImageName {
    char Chars[ParameterCapacity + DefaultExtension.size() + 1] = {}; // NUL-terminated
};

// The name completed from the last parameter.
void CompleteImageName(std::string_view lastParameter, ImageName& name);
