// The signals recorded and not yet acted on (signals.h).
#include "platform/signals.h"

#include <atomic>
#include <csignal>

namespace {

// Lock-free, so that a handler may set it and every thread of the program read it: a check of
// many files at once looks at it from each of its workers.
std::atomic<int> Pending{0};
static_assert(std::atomic<int>::is_always_lock_free);

} // namespace

int PendingSignal() {
    return Pending.load(std::memory_order_relaxed);
}

bool EndingSignalPending() {
    const int pending = PendingSignal();
    return pending != 0 && pending != SIGINT;
}

void ClearPendingSignal() {
    Pending.store(0, std::memory_order_relaxed);
}

void RecordSignal(int signal) {
    int seen = Pending.load(std::memory_order_relaxed);
    while ((seen == 0 || seen == SIGINT) &&
           !Pending.compare_exchange_weak(seen, signal, std::memory_order_relaxed)) {
    }
}

void RecordEndingSignal(int signal) {
    Pending.store(signal, std::memory_order_relaxed);
}
