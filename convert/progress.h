#pragma once
// The progress line of both conversions: fixed-width fields rewritten in place with backspaces,
// and the retry display of a failing sector transfer.
#include <cstdint>
#include <string_view>

// A line end, `label` and the count, a line end, an empty line, and "Percent Finished:" with the
// eleven columns of the progress field still blank.
void ShowHeading(std::string_view label, int32_t total);

// Rewrites the progress field: the percentage of `done` in `total`, and `shown`.
void ShowProgress(int32_t done, int32_t total, int32_t shown);

// Repeats `attempt` after a first failed attempt until it gives status 0, with the count of
// failures on the progress line. False at the 20th failure, with the count 19 still shown: the
// caller then ends the program with its message.
bool RetryUntilDone(uint16_t (*attempt)());
