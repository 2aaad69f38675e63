// The workers of a check over many items, and the calling thread that hands their results on in
// order.
#include "qivtool/work_in_order.h"

#include "platform/signals.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// How long a wait goes before it looks for a signal again: a handler can wake no thread.
constexpr std::chrono::milliseconds SignalLook{50};

// An item leaves Waiting once, when its worker stores how the work ended; CutShort also covers an
// item taken but never begun because a signal was already pending.
enum class ItemState : uint8_t { Waiting, Done, CutShort };

// Shared by the workers and the calling thread. Lock guards every field that changes once the
// threads run; Count and Ahead are set before the first thread starts.
struct Queue {
    std::mutex Lock;
    std::condition_variable Changed;
    size_t Count = 0;
    size_t Ahead = 0;
    size_t Next = 0;     // the next item a worker takes
    size_t HandedOn = 0; // items handed on, in order
    bool Stop = false;
    std::vector<ItemState> States;
};

void Worker(Queue& queue, int worker, const std::function<bool(int, size_t)>& work) {
    for (;;) {
        size_t item = 0;
        {
            std::unique_lock<std::mutex> hold(queue.Lock);
            // Holds back an item too far ahead: with HandedOn 10 and Ahead 4, items up to 13 may
            // be taken and 14 waits until HandedOn is 11.
            while (!queue.Stop && queue.Next < queue.Count &&
                   queue.Next >= queue.HandedOn + queue.Ahead) {
                queue.Changed.wait_for(hold, SignalLook);
                queue.Stop = queue.Stop || PendingSignal() != 0;
            }
            if (queue.Stop || queue.Next >= queue.Count) {
                return;
            }
            item = queue.Next++;
        }
        // Runs without the lock, so items overlap. A taken item must get a final state even when
        // the work is skipped, as the calling thread may be waiting for it.
        const bool done = PendingSignal() == 0 && work(worker, item);
        {
            std::lock_guard<std::mutex> hold(queue.Lock);
            queue.States[item] = done ? ItemState::Done : ItemState::CutShort;
        }
        queue.Changed.notify_all();
    }
}

bool WorkOnThisThread(size_t count, const std::function<bool(int, size_t)>& work,
                      const std::function<void(size_t)>& finished) {
    for (size_t item = 0; item < count; ++item) {
        if (PendingSignal() != 0 || !work(0, item)) {
            return false;
        }
        finished(item);
    }
    return true;
}

} // namespace

int ProcessorsOnline() {
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? static_cast<int>(online) : 1;
}

bool WorkInOrder(size_t count, int workers, size_t ahead,
                 const std::function<bool(int, size_t)>& work,
                 const std::function<void(size_t)>& finished) {
    // No more threads than items; a count of 0 gives 0 workers and takes the single-thread path,
    // which returns true at once.
    if (workers > 0 && static_cast<size_t>(workers) > count) {
        workers = static_cast<int>(count);
    }
    if (workers <= 1) {
        return WorkOnThisThread(count, work, finished);
    }
    Queue queue;
    queue.Count = count;
    // With 0, item 0 would already count as too far ahead and no worker could begin.
    queue.Ahead = ahead > 0 ? ahead : 1;
    queue.States.assign(count, ItemState::Waiting);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(workers));
    for (int worker = 0; worker < workers; ++worker) {
        // A system out of threads for this user (RLIMIT_NPROC, a full cgroup) starts fewer; the
        // check goes on with those it has.
        try {
            threads.emplace_back(Worker, std::ref(queue), worker, std::cref(work));
        } catch (const std::system_error&) {
            break;
        }
    }
    if (threads.empty()) {
        return WorkOnThisThread(count, work, finished);
    }
    bool whole = true;
    for (size_t item = 0; item < count && whole; ++item) {
        std::unique_lock<std::mutex> hold(queue.Lock);
        // A signal ends this wait with the item still Waiting, which the next test treats like
        // CutShort.
        while (queue.States[item] == ItemState::Waiting && PendingSignal() == 0) {
            queue.Changed.wait_for(hold, SignalLook);
        }
        if (queue.States[item] != ItemState::Done) {
            whole = false;
            break;
        }
        // `finished` runs unlocked so workers can go on storing results; HandedOn rises only after
        // it returns, so the item being handed on still counts against Ahead.
        hold.unlock();
        finished(item);
        hold.lock();
        queue.HandedOn = item + 1;
        hold.unlock();
        queue.Changed.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(queue.Lock);
        queue.Stop = true;
    }
    queue.Changed.notify_all();
    // The threads hold references to `queue` and `work`, so all must end before this returns; one
    // in the middle of an item completes that call first.
    for (std::thread& thread : threads) {
        thread.join();
    }
    return whole && PendingSignal() == 0;
}
