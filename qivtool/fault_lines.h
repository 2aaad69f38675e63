#pragma once
// The text lines that name each fault a scan found, and the digests as text. verify, extract and
// compare list faults this way; with several images each line starts with the image's name.
#include "qivtool/image_scan.h"

#include <cstdio>
#include <string>

// "record 5 (sector 4): bad checksum: stored ..., computed ...", behind `prefix`.
void PrintFaultLine(FILE* out, const std::string& prefix, const RecordFault& fault);

// A header count no disk has, every fault, and a file longer than its count needs, in that order.
void PrintScanListing(FILE* out, const std::string& prefix, const ImageSource& image,
                      const ImageScan& scan);

// "SHA-256 <hex>, MD5 <hex>", led by "as extract --force writes it: " when the content is not the
// disk's own; empty when there are no digests.
std::string DescribeDigests(const ImageScan& scan);
