/*
 * Walks the sector records from 1 to the number the header count calls for and gathers a tally,
 * the faults in record order and the digests of the content in one pass. Records that are not
 * stored whole enter the digests as zeros, so later sectors keep their place in the content. A
 * failed read ends the pass with false, leaving a partly filled result. Record 1 can also be
 * checked by itself ahead of the pass; the image is then closed whatever the outcome, so nothing
 * more can be read from it.
 */
#include "qivtool/image_scan.h"

// The fault starts as a run of one record; ScanImage moves LastNumber on for a run that reaches
// the end of the file.
RecordFault FaultOf(int64_t number, const CheckedRecord& checked) {
    RecordFault fault;
    fault.Status = checked.Status;
    fault.Number = number;
    fault.LastNumber = number;
    fault.Stored = checked.Record.Check;
    fault.Computed = checked.Computed;
    fault.Present = checked.Present;
    return fault;
}

bool ScanImage(const ImageSource& image, ImageScan& scan) {
    static const uint8_t Zeros[RecordDataSize] = {};
    scan = ImageScan{};
    RecordTally& tally = scan.Tally;
    tally.Expected = SectorRecordsFor(image.HeaderCount);
    const bool digest = IsDiskSectorCount(image.HeaderCount);
    ContentDigests digests;
    CheckedRecord checked;
    for (int64_t number = 1; number <= tally.Expected; ++number) {
        const RecordStatus status = CheckRecord(image, number, checked);
        if (status == RecordStatus::ReadFailed) {
            return false;
        }
        // With 2880 records expected and the file ending before record 2001, Missing becomes 2880
        // - 2001 + 1 = 880, held as one fault for 2001 to 2880.
        if (status == RecordStatus::Missing) {
            // The file has ended: every later record is missing as well.
            tally.Missing = tally.Expected - number + 1;
            RecordFault run = FaultOf(number, checked);
            run.LastNumber = tally.Expected;
            scan.Faults.push_back(run);
            if (digest) {
                // The digests cover the full size of the disk, so each missing record adds its own
                // block of zeros.
                for (int64_t k = number; k <= tally.Expected; ++k) {
                    digests.Add(Zeros, sizeof Zeros);
                }
            }
            break;
        }
        // A bad checksum still leaves all the data there, which is digested as stored; a record
        // cut short is digested as zeros, even for the bytes it has.
        const bool stored = status == RecordStatus::Good || status == RecordStatus::BadChecksum;
        if (digest) {
            digests.Add(stored ? checked.Record.Data : Zeros, RecordDataSize);
        }
        switch (status) {
        case RecordStatus::Good:
            ++tally.Good;
            // This continues the loop, not the switch, and so passes over the push below that the
            // faulty records reach.
            continue;
        case RecordStatus::BadChecksum:
            ++tally.Bad;
            break;
        default:
            ++tally.CutShort;
            break;
        }
        scan.Faults.push_back(FaultOf(number, checked));
    }
    if (digest) {
        scan.Digests = digests.Finish();
        scan.Scope = scan.Faults.empty() ? DigestScope::Exact : DigestScope::Forced;
    }
    return true;
}

bool ScanImageAndItsBootRecord(ImageSource& image, CheckedRecord& first, RecordStatus& status,
                               ImageScan& scan) {
    // Record 1 is read apart from the scan because a header count that calls for no records would
    // keep the loop from reaching it. If it is missing or cut short the scan still runs; only a
    // failed read skips it.
    status = CheckRecord(image, 1, first);
    const bool read = status != RecordStatus::ReadFailed && ScanImage(image, scan);
    CloseImageSource(image);
    return read;
}
