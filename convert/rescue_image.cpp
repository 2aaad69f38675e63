// The rescue's image as its state: open, resume, placeholders, records kept, checkpoints, the
// NAME.part put in place (rescue_image.h).
#include "convert/rescue_image.h"

#include "image/checksum.h"
#include "image/reader.h"
#include "platform/file_io.h"
#include "platform/medium.h"

#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;
// What was read reaches the medium at least this often; the map is kept as often.
constexpr auto SaveInterval = std::chrono::seconds(2);

RescueOutcome Ended(RescueEnd end) {
    RescueOutcome outcome;
    outcome.End = end;
    return outcome;
}

bool IsPlaceholder(const StoredRecord& record) {
    return StateOfRecord(record) == RecordState::NotRead;
}

enum class FirstRecord : uint8_t { Placeholder, Data, Failed };

// Record 1, where the file has it, is a placeholder: what the first steps of a new rescue leave.
// A record that cannot be read is neither: the file must not be taken as new on a read error.
FirstRecord FirstRecordOf(RescueCopy& copy) {
    size_t got = 0;
    const uint16_t code = ReadWrittenRecord(copy.ImageFile, 1, copy.Record, got);
    if (code != 0 && code != CodeShortRead) {
        return FirstRecord::Failed;
    }
    return got < static_cast<size_t>(RecordSize) || IsPlaceholder(copy.Record)
               ? FirstRecord::Placeholder
               : FirstRecord::Data;
}

// Which records hold their sector, checksum right; the file may end before the last of them,
// the rest being filled in by CompleteRescueImage.
bool ReadRecordStates(RescueCopy& copy) {
    for (int32_t number = 1; number <= copy.Count; ++number) {
        size_t got = 0;
        const uint16_t code = ReadWrittenRecord(copy.ImageFile, number, copy.Record, got);
        if (code != 0 && code != CodeShortRead) {
            return false;
        }
        if (got < static_cast<size_t>(RecordSize)) {
            break;
        }
        copy.Good[number - 1] = StateOfRecord(copy.Record) == RecordState::Good;
    }
    return true;
}

RescueEnd RescueEndOfRefusal(OutputRefusal refusal) {
    switch (refusal) {
    case OutputRefusal::None:
        return RescueEnd::Done;
    case OutputRefusal::DanglingLink:
        return RescueEnd::DanglingLink;
    case OutputRefusal::SameAsInput:
        return RescueEnd::ImageIsDrive;
    case OutputRefusal::BeingWritten:
    case OutputRefusal::PartExists:
        return RescueEnd::ImageBusy;
    case OutputRefusal::SpecialFile:
    case OutputRefusal::Folder:
    case OutputRefusal::Exists: // never asked of an image filled in place
        return RescueEnd::ImageNotAFile;
    case OutputRefusal::ForeignFile:
        return RescueEnd::ImageForeign;
    }
    return RescueEnd::ImageNotAFile;
}

} // namespace

RescueOutcome ImageFailed(const RescueCopy& copy) {
    RescueOutcome outcome = Ended(RescueEnd::ImageFailed);
    outcome.Error = copy.ImageFile.Output.File.Error;
    return outcome;
}

void ChooseImageToFill(RescueCopy& copy) {
    if (!StagedWorkName(copy.ImageName, copy.PartName, sizeof copy.PartName) ||
        !FileNameExists(copy.PartName) || FileNameIsFolder(copy.PartName)) {
        copy.PartName[0] = '\0';
        copy.ImageUsed = copy.ImageName;
        return;
    }
    copy.ReplacesImage = FileNameExists(copy.ImageName);
    copy.ImageUsed = copy.PartName;
}

RescueOutcome OpenRescueImage(RescueCopy& copy) {
    // The image the NAME.part is to replace is claimed as a copy's new image claims it: a restore
    // reading it now, or a rescue filling it, is left to end first.
    if (copy.ReplacesImage && NameHeldByAnother(copy.ImageName)) {
        return Ended(RescueEnd::ImageBusy);
    }
    const char* inputs[] = {copy.DrivePath};
    const OutputRules rules = {inputs, 1, false};
    OutputRefusal refusal = OutputRefusal::None;
    const uint16_t code = BeginImageInPlace(copy.ImageFile, copy.ImageUsed, rules, refusal);
    if (refusal != OutputRefusal::None) {
        return Ended(RescueEndOfRefusal(refusal));
    }
    if (code != 0 || WrittenLength(copy.ImageFile, copy.ImageLength) != 0) {
        return ImageFailed(copy);
    }
    size_t got = 0;
    const uint16_t read = ReadWrittenRecord(copy.ImageFile, 0, copy.Record, got);
    if (read != 0 && read != CodeShortRead) {
        return ImageFailed(copy);
    }
    copy.Count = got == static_cast<size_t>(RecordSize) ? StoredCheck(copy.Record) : 0;
    // A header of 0 is one never written, the placeholders going first and the header last: the
    // file is taken as new only when it holds nothing else. A NAME.part gets its count only once
    // every record in it is durable: without one, nothing in it counts as read.
    if (copy.Count == 0) {
        if (got < static_cast<size_t>(RecordSize) || copy.PartName[0] != '\0') {
            return Ended(RescueEnd::Done);
        }
        switch (FirstRecordOf(copy)) {
        case FirstRecord::Placeholder:
            return Ended(RescueEnd::Done);
        case FirstRecord::Data:
            return Ended(RescueEnd::HeaderZeroButData);
        case FirstRecord::Failed:
            return ImageFailed(copy);
        }
    }
    if (copy.Count < 1 || copy.Count > MostSectors) {
        return Ended(RescueEnd::NoDiskCount);
    }
    if (copy.ImageLength > ImageLengthFor(copy.Count)) {
        return Ended(RescueEnd::ImageTooLong);
    }
    return ReadRecordStates(copy) ? Ended(RescueEnd::Done) : ImageFailed(copy);
}

bool CompleteRescueImage(RescueCopy& copy, bool headerless) {
    int64_t first = copy.ImageLength / RecordSize;
    if (headerless) {
        if (copy.ImageLength > 0 && EmptyImage(copy.ImageFile) != 0) {
            return false;
        }
        first = 1;
    }
    if (first < 1) {
        first = 1;
    }
    if (first <= copy.Count &&
        WritePlaceholders(copy.ImageFile, static_cast<int32_t>(first), copy.Count) != 0) {
        return false;
    }
    if (SyncImage(copy.ImageFile) != 0) {
        return false;
    }
    if (headerless &&
        (WriteImageHeader(copy.ImageFile, copy.Count) != 0 || SyncImage(copy.ImageFile) != 0)) {
        return false;
    }
    copy.ImageLength = ImageLengthFor(copy.Count);
    return true;
}

void KeepSector(RescueCopy& copy, RescueEvents& events, int64_t sector, const uint8_t* data) {
    memcpy(RecordData(copy.Record), data, SectorSize);
    StoreCheck(copy.Record, SectorChecksum(RecordData(copy.Record)));
    if (WriteRecord(copy.ImageFile, static_cast<int32_t>(sector + 1), copy.Record) != 0) {
        events.ImageWriteFailed(copy.ImageFile.Output.File.Error);
        copy.Broken = true;
        return;
    }
    copy.Good[sector] = true;
    copy.Unsynced = true;
    if (copy.States[sector] == RescueSector::BadSector) {
        ++copy.RecoveredAfterFailures;
    }
    SetSectorState(copy, sector, RescueSector::Finished);
    ++copy.Recovered;
}

bool SaveRescue(RescueCopy& copy, RescueEvents& events) {
    if (copy.Unsynced) {
        if (SyncImage(copy.ImageFile) != 0) {
            events.ImageWriteFailed(copy.ImageFile.Output.File.Error);
            copy.Broken = true;
            return false;
        }
        copy.Unsynced = false;
    }
    copy.LastSave = Clock::now();
    if (!events.SaveMap(copy.Position, copy.States, copy.Count)) {
        copy.Broken = true;
        return false;
    }
    return true;
}

void SaveRescueEveryFewSeconds(RescueCopy& copy, RescueEvents& events) {
    if (Clock::now() - copy.LastSave >= SaveInterval) {
        SaveRescue(copy, events);
    }
}

bool PutFinishedPartInPlace(RescueCopy& copy, RescueEvents& events, bool interrupted) {
    if (copy.PartName[0] == '\0' || MissingSectors(copy) != 0 || interrupted) {
        return true;
    }
    if (InPlaceMoveTo(copy.ImageFile.Output, copy.ImageName, copy.ReplacesImage) != 0) {
        events.ImageWriteFailed(copy.ImageFile.Output.File.Error);
        return false;
    }
    copy.ImageUsed = copy.ImageName;
    return true;
}
