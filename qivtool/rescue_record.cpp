// The acquisition record of a rescue, beside its image (rescue_record.h).
#include "qivtool/rescue_record.h"

#include "convert/record_of_image.h"
#include "qivtool/complain.h"
#include "qivtool/pending_output.h"

#include <cerrno>
#include <cstring>

// Names the record after the image asked for, gathers the run's facts and has the record written
// from the file really used, then turns each way that can end into true or one line on standard
// error. With the record switched off it returns true at once, as nothing failed.
bool WriteRescueRecord(const RescueOptions& options, const RescueCopy& copy, time_t started) {
    if (!options.Record) {
        return true;
    }
    char recordName[FileNameCapacity];
    if (!RecordNameOf(copy.ImageName, recordName, sizeof recordName)) {
        Complain(copy.ImageName, "no acquisition record: the name %s.dfxml is too long",
                 copy.ImageName);
        return false;
    }
    // Never the drive, the image, the NAME.part it may finish, or the map.
    const char* inputs[4] = {copy.DrivePath, copy.ImageName, copy.ImageUsed,
                             options.Mapfile.c_str()};
    // The mapfile comes last in the list, so that a run without one can leave out its empty name
    // by counting three inputs instead of four.
    const OutputRules rules = {inputs, options.Mapfile.empty() ? 3u : 4u, false};
    AcquisitionFacts facts =
        FactsOfRun("qivtool", options.TypedCommandLine, started, copy.DrivePath, copy.Geometry);
    facts.Retried = RetriedSectors(copy.Failures, copy.Good, copy.Count);
    const RecordResult result = WriteAcquisitionRecord(facts, copy.ImageUsed, recordName, rules);
    switch (result.End) {
    case RecordEnd::Written:
        return true;
    case RecordEnd::ImageUnreadable:
        Complain(recordName, "the acquisition record was not written: %s could not be read (%s)",
                 copy.ImageUsed, strerror(result.Error != 0 ? result.Error : EIO));
        return false;
    case RecordEnd::Refused:
        ComplainOfRefusal(recordName, result.Refusal, result.Output);
        return false;
    // Begins with the name the result carries, not with recordName as the other failures do.
    case RecordEnd::WriteFailed:
        Complain(result.Name, "the acquisition record was not written: %s",
                 strerror(result.Error != 0 ? result.Error : EIO));
        return false;
    }
    return false;
}
