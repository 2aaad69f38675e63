#pragma once
// What a copy tells whoever shows it, as it happens: the DOS screen of qiv, or nothing at all for
// a qivtool command. A copy asks, after every event it reports, whether it is to stop.
#include <cstdint>

enum class CopyDirection : uint8_t { DiskToFile, FileToDisk };

// Asked by every copy between its steps: true when a signal asks it to stop, at the point where
// it asks.
struct StopQuestion {
    virtual bool Interrupted() = 0;

  protected:
    ~StopQuestion() = default;
};

struct CopyEvents : StopQuestion {
    // The image file exists: may it be replaced? The key answered (0 for a key without a character
    // code), or -1 when a signal ended the wait.
    virtual int AskOverwrite() = 0;
    // The copy of `total` sectors begins.
    virtual void CopyStarts(CopyDirection direction, int32_t total) = 0;
    // Disk to file: `sector` has been read. File to disk: `written` sectors are on the disk.
    virtual void SectorRead(int32_t sector, int32_t total) = 0;
    virtual void SectorWritten(int32_t written, int32_t total) = 0;
    // A sector transfer failed for the first time; then, before each further attempt, the count
    // of failures so far (1 to 19); then, when one succeeded, the end of the retries.
    virtual void RetryStarts() = 0;
    virtual void RetryCount(int failures) = 0;
    virtual void RetryEnds() = 0;
    // Disk to file: a batch of records is being written to the file; `slot` is stored.
    virtual void FlushStarts() = 0;
    virtual void RecordStored(int32_t slot) = 0;
    virtual void FlushEnds() = 0;
    // The drive is about to be asked: whatever is waiting to be shown is shown now.
    virtual void DriveRequest() = 0;

  protected:
    ~CopyEvents() = default;
};
