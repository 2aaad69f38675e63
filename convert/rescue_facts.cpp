/*
 * Fills the facts of an acquisition record from the rescue's state as it stands when called.
 */
#include "convert/rescue_facts.h"

AcquisitionFacts FactsOfRescue(const RescueCopy& copy, const std::string& commandLine,
                               time_t started) {
    AcquisitionFacts facts;
    facts.Program = "qivtool";
    facts.CommandLine = commandLine;
    facts.Started = started;
    // The end time is the moment of this call, so a call before the last pass would record too
    // early an end.
    facts.Ended = time(nullptr);
    facts.DrivePath = copy.DrivePath;
    facts.SectorsPerTrack = copy.Geometry.SectorsPerTrack;
    facts.Heads = copy.Geometry.Heads;
    facts.GeometryFrom = GeometryFromText(copy.Geometry);
    facts.Retried = RetriedSectors(copy.Failures, copy.Good, copy.Count);
    return facts;
}
