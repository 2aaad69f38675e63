// The image file name taken from the last parameter and completed (image_name.h).
#include "front/image_name.h"

void CompleteImageName(std::string_view lastParameter, ImageName& name) {
    // A parameter never exceeds ParameterCapacity; a longer one is cut rather than overrun.
    CompleteImageName(lastParameter.substr(0, ParameterCapacity), name.Chars);
}
