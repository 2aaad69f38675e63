#pragma once
// A copy run by a qivtool command: nothing on a screen, no question asked (the command's output
// replaces its name as every output of qivtool does), stopped by a signal between requests.
#include "convert/copy_events.h"

struct QuietCopy final : CopyEvents {
    int AskOverwrite() override { return 'Y'; }
    void CopyStarts(CopyDirection, int32_t) override {}
    void SectorRead(int32_t, int32_t) override {}
    void SectorWritten(int32_t, int32_t) override {}
    void RetryStarts() override {}
    void RetryCount(int) override {}
    void RetryEnds() override {}
    void FlushStarts() override {}
    void RecordStored(int32_t) override {}
    void FlushEnds() override {}
    void DriveRequest() override {}
    bool Interrupted() override;
};
