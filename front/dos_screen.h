#pragma once
// The copies as the DOS screen showed them, byte for byte: the heading, the progress line rewritten
// in place with backspaces, the retry count and the record counter of a flush.
#include "convert/copy_events.h"
#include "platform/keys.h"

struct DosScreen final : CopyEvents {
    bool AnswerYes = false;                 // /Y: the overwrite question is answered yes
    KeyAnswer Answer = KeyAnswer::Possible; // why the question got no key, if it did not

    int AskOverwrite() override;
    void CopyStarts(CopyDirection direction, int32_t total) override;
    void SectorRead(int32_t sector, int32_t total) override;
    void SectorWritten(int32_t written, int32_t total) override;
    void RetryStarts() override;
    void RetryCount(int failures) override;
    void RetryEnds() override;
    void FlushStarts() override;
    void RecordStored(int32_t slot) override;
    void FlushEnds() override;
    void DriveRequest() override;
    bool Interrupted() override;
};
