#pragma once
// Many items worked on at once, their results handed on in the order of the items: plain threads
// take item numbers from one fixed queue, each with state of its own, and the calling thread hands
// each item on as soon as it and every item before it are done. A signal ends it within a fraction
// of a second: every worker looks for one before each item, and the work itself between reads.
#include <cstddef>
#include <functional>

// Workers the processor offers: the processors online, at least 1.
int ProcessorsOnline();

// `work(worker, item)` for each item 0 to count - 1, on `workers` threads (the worker numbers 0 to
// workers - 1, one a thread, for the state each keeps); its result false when a signal cut the item
// short. `finished(item)` on the calling thread for each item in turn. No item is begun more than
// `ahead` items past the last one handed on, so the results waiting their turn stay few. One
// worker, or no thread that could be started, works on the calling thread itself, one item after
// another. False when a signal came: the items not finished by then are not handed on.
bool WorkInOrder(size_t count, int workers, size_t ahead,
                 const std::function<bool(int worker, size_t item)>& work,
                 const std::function<void(size_t item)>& finished);
