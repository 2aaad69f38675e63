#pragma once
// The progress line of both conversions: fixed-width fields rewritten in place with backspaces,
// and the retry display of a failing sector transfer.
#include <cstdint>
#include <string_view>

// A line end, `label` and the count, a line end, an empty line, and "Percent Finished:" with the
// eleven columns of the progress field still blank.
void ShowHeading(std::string_view label, int16_t total);

// Rewrites the progress field: the percentage of `done` in `total`, and `shown`.
void ShowProgress(int16_t done, int16_t total, int16_t shown);

// Repeats `attempt` after a first failed attempt until it gives status 0, with the count of
// failures on the progress line; the 20th failure ends the program with `failure`.
void RetryUntilDone(uint16_t (*attempt)(), std::string_view failure);
