#pragma once
// The summary of a box as CSV (RFC 4180: a header line, then a line for every disk, a field
// quoted where it holds a comma, a quote or a line end), kept in the bag beside bag-info.txt.
#include "convert/batch.h"

#include <string>
#include <vector>

// The header line, with its line end.
std::string SummaryHeader();
// A disk's line, with its line end.
std::string SummaryLine(const BatchDisk& disk);
// The words of a disk's end in the summary: "archived", "dropped: the same as DISK-0001.QIV", ...
std::string DiskEndWords(const BatchDisk& disk);
// `before` (the summary a run found, or nothing) with the lines of `disks` behind it; a
// summary that does not begin with the header gets it first.
std::string SummaryText(const std::string& before, const std::vector<BatchDisk>& disks);
