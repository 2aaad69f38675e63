// The whole rescue in order: the drive claimed, the image chosen and opened, the checks that both
// hold one disk, the passes, and the checkpoint that ends them (rescue.h).
#include "convert/rescue.h"

#include "convert/rescue_identity.h"
#include "convert/rescue_image.h"
#include "convert/rescue_passes.h"
#include "platform/drive_settings.h"

#include <algorithm>
#include <chrono>

namespace {

RescueOutcome Ended(RescueEnd end) {
    RescueOutcome outcome;
    outcome.End = end;
    return outcome;
}

// On the floppy driver's drive, a failed read fails after its first controller attempt, without
// the recalibrations the driver makes after each: the rescue makes its retries itself. Said once
// when the driver does not let it.
void TakeOverTheRetries(RescueCopy& copy, RescueEvents& events) {
    if (!copy.Source.Floppy) {
        return;
    }
    DriveErrorPolicy policy;
    if (DriveReadErrorPolicy(copy.Source, policy) == 0) {
        // Given back when the program ends, whichever way it ends.
        const DriveErrorPolicy single = SingleAttemptPolicy(policy);
        if (DriveReplaceErrorPolicy(copy.Source, single, PolicyToGiveBack(policy)) == 0) {
            return;
        }
    }
    events.DriverKeepsItsRetries(copy.Source.Error);
}

// The passes over an image made ready for them, and the checkpoint that ends them.
RescueOutcome Rescued(RescueCopy& copy, RescueEvents& events) {
    copy.LastSave = std::chrono::steady_clock::now();
    for (int32_t k = 0; k < copy.Count; ++k) {
        copy.States[k] = copy.Good[k] ? RescueSector::Finished : RescueSector::NonTried;
    }
    copy.Figures.Sectors = copy.Count;
    copy.Figures.LastPass = 1 + copy.Retries;
    copy.Figures.Work.SectorsPerTrack = copy.Geometry.SectorsPerTrack;
    if (copy.BootRead && !copy.Good[0]) {
        KeepSector(copy, events, 0, copy.Boot);
    }
    TrackPass(copy, events);
    SectorPasses(copy, events);
    const bool interrupted = events.Interrupted();
    if (!interrupted && !copy.Broken) {
        copy.Position.Phase = RescuePhase::Finished;
    }
    const bool saved = !copy.Broken && SaveRescue(copy, events) &&
                       PutFinishedPartInPlace(copy, events, interrupted);
    UpdateFigures(copy);
    copy.Figures.Work = RescueWork{};
    copy.Figures.Work.SectorsPerTrack = copy.Geometry.SectorsPerTrack;
    if (!saved) {
        return Ended(RescueEnd::Broken);
    }
    return Ended(interrupted ? RescueEnd::Interrupted : RescueEnd::Done);
}

// The floppy driver refuses to open a disk whose first sector reads in none of the formats it
// guesses (a damaged boot sector): set to the format named on the command line, it may read the
// rest. Nothing is read before the drive is set.
bool OpenedByTheNamedFormat(RescueCopy& copy) {
    if (!copy.Source.NoFormatFound || copy.Format == nullptr) {
        return false;
    }
    copy.DriveGeometry = FitDriveToDisk(copy.Source, ShapeOfFormat(*copy.Format));
    return copy.DriveGeometry.Fit != GeometryFit::Differs && DriveFlushBuffer(copy.Source) == 0;
}

// Everything between the drive's claim and the image's close.
RescueOutcome RescueClaimed(RescueCopy& copy, RescueEvents& events) {
    if (DriveFlushBuffer(copy.Source) != 0 && !OpenedByTheNamedFormat(copy)) {
        if (copy.DriveGeometry.Fit == GeometryFit::Differs) {
            return Ended(RescueEnd::GeometryDiffers);
        }
        RescueOutcome outcome = Ended(RescueEnd::DriveFailed);
        outcome.Error = copy.Source.Error;
        return outcome;
    }
    ChooseImageToFill(copy);
    RescueOutcome outcome = ImageApartFromTheDrive(copy);
    if (outcome.End == RescueEnd::Done) {
        outcome = OpenRescueImage(copy);
    }
    if (outcome.End != RescueEnd::Done) {
        return outcome;
    }
    const bool headerless = copy.Count == 0;
    TakeOverTheRetries(copy, events);
    outcome = ChooseGeometry(copy);
    if (outcome.End != RescueEnd::Done) {
        return outcome;
    }
    const int64_t driveSectors = copy.Source.Size / SectorSize;
    if (driveSectors > 0 && driveSectors < copy.Count) {
        events.DriveSmallerThanDisk(driveSectors, copy.Count);
    }
    outcome = SameDiskAsTheImage(copy, events);
    if (outcome.End != RescueEnd::Done) {
        return outcome;
    }
    return CompleteRescueImage(copy, headerless) ? Rescued(copy, events) : ImageFailed(copy);
}

} // namespace

RescueOutcome Rescue(RescueCopy& copy, RescueEvents& events) {
    DriveAttach(copy.Source, copy.DrivePath, false);
    // Claimed before the first read: a disk another program is writing would be rescued half old,
    // half new.
    if (!DriveClaim(copy.Source)) {
        DriveDetach(copy.Source);
        return Ended(RescueEnd::DriveBusy);
    }
    const RescueOutcome outcome = RescueClaimed(copy, events);
    // What the rescue wrote is durable by now (SaveRescue syncs it on every way out of the
    // passes): the image is only closed, and a refused one this run made, with nothing in it yet,
    // goes again.
    AbandonImage(copy.ImageFile, false);
    DriveDetach(copy.Source);
    return outcome;
}
