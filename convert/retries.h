#pragma once
// The retries of a sector transfer that failed: the same for a read and for a write.
#include "convert/copy_events.h"

#include <cstdint>

// A sector is tried at most this often: the first attempt and up to 19 retries.
constexpr int AttemptLimit = 20;

enum class Retried : uint8_t {
    Succeeded,   // an attempt succeeded (`status` is 0)
    GaveUp,      // the 20th attempt failed; the count 19 is still shown
    Interrupted, // a signal asked the copy to stop; `status` tells whether the last attempt worked
};

// Runs after a first failed attempt: attempts again until one gives status 0, with the count of
// failures shown before each.
template <class Attempt>
Retried RetryTransfer(CopyEvents& events, uint16_t& status, Attempt attempt) {
    int failures = 1;
    events.RetryStarts();
    if (events.Interrupted()) {
        return Retried::Interrupted;
    }
    do {
        events.RetryCount(failures);
        if (events.Interrupted()) {
            return Retried::Interrupted;
        }
        events.DriveRequest();
        status = attempt();
        if (status != 0 && ++failures == AttemptLimit) {
            return Retried::GaveUp;
        }
    } while (status != 0);
    events.RetryEnds();
    return events.Interrupted() ? Retried::Interrupted : Retried::Succeeded;
}
