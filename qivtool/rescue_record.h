#pragma once
// The acquisition record of a rescue, IMAGE.dfxml beside the image, from the rescue's facts.
#include "convert/rescue.h"
#include "qivtool/subcommands.h"

#include <ctime>

// Writes it (unless the options say --no-record); false, with the reason on standard error, when
// it could not be written. The image is left as the rescue left it either way.
bool WriteRescueRecord(const RescueOptions& options, const RescueCopy& copy, time_t started);
