#pragma once
// A scan of an image in text: the lines that name each fault it found, the line that sums the
// image up, and the digests. verify, extract and compare list faults this way; with several images
// each line starts with the image's name.
#include "image/image_scan.h"

#include <cstdio>
#include <string>

// "record 5 (sector 4): bad checksum: stored ..., computed ...", behind `prefix`; a run of bad
// checksums or of records not read (LastNumber past Number) is one line, "records 577 to 2880
// (sectors 576 to 2879): not read", as a missing run is.
std::string FaultLine(const std::string& prefix, const RecordFault& fault);
void PrintFaultLine(FILE* out, const std::string& prefix, const RecordFault& fault);

// True when `next` is the record after `run` and of the same kind, a bad checksum or a record not
// read: listed on the run's line.
bool ExtendsRun(const RecordFault& run, const RecordFault& next);

// A header count no disk has, every fault (a run of one kind on one line), and a file longer than
// its count needs, in that order.
std::string ScanListing(const std::string& prefix, const ImageSource& image, const ImageScan& scan);
void PrintScanListing(FILE* out, const std::string& prefix, const ImageSource& image,
                      const ImageScan& scan);

// "720 sectors, every checksum right, 372036 bytes" for a whole image; otherwise the count of each
// kind of fault after the sector count, "720 sectors; 1 bad, 2 not read, 3 missing" (missing: the
// file ends before or inside the record), with "too long" for bytes behind the last record, or
// "header count 70000 is no disk's sector count". At most 66 characters.
std::string DescribeImage(const ImageSource& image, const RecordTally& tally);

// "SHA-256 <hex>, MD5 <hex>", led by "as extract --force writes it: " when the content is not the
// disk's own; empty when there are no digests.
std::string DescribeDigests(const ImageScan& scan);
