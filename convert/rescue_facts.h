#pragma once
// The facts of a rescue its acquisition record is made from: the run, the drive and the geometry
// read with, and the sectors that took more than one read; the rest comes from the image.
#include "convert/acquisition_record.h"
#include "convert/rescue.h"

#include <ctime>
#include <string>

AcquisitionFacts FactsOfRescue(const RescueCopy& copy, const std::string& commandLine,
                               time_t started);
