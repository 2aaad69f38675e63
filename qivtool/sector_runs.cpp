// The sectors of one kind, a run a line (sector_runs.h).
#include "qivtool/sector_runs.h"

#include <cinttypes>
#include <cstdio>

// Stretches each marked sector to the end of its run, then prints that run with sectors from 0 and
// records from 1.
void PrintSectorRuns(int64_t count, const std::function<bool(int64_t)>& marked,
                     const char* verdict) {
    for (int64_t k = 0; k < count; ++k) {
        if (!marked(k)) {
            continue;
        }
        int64_t last = k;
        while (last + 1 < count && marked(last + 1)) {
            ++last;
        }
        if (k == last) {
            printf("sector %" PRId64 " (record %" PRId64 "): %s\n", k, k + 1, verdict);
        } else {
            printf("sectors %" PRId64 " to %" PRId64 " (records %" PRId64 " to %" PRId64 "): %s\n",
                   k, last, k + 1, last + 1, verdict);
        }
        // The loop's ++k then resumes past the run, so sectors 40 and 41 give one line.
        k = last;
    }
}
