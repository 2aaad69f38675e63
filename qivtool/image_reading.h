#pragma once
// An image read as qivtool's commands read it: each reading of the image layer under its own name,
// with its failure said on standard error in qivtool's words ("qivtool: NAME: reason").
#include "image/image_scan.h"
#include "image/image_source.h"
#include "image/record_check.h"

#include <string>

// The reason `failure` of `image` is said with, not escaped; empty for ImageFailureKind::None.
std::string ImageFailureReason(const ImageSource& image, const ImageFailure& failure);
// Says `failure` of `image` on standard error; the reason as said (not escaped), for the reports
// that repeat it.
std::string SayImageFailure(const ImageSource& image, const ImageFailure& failure);

bool OpenImageSource(const char* name, ImageSource& image);
bool OpenDiskImageSource(const char* name, ImageSource& image);
RecordRead ReadStoredRecord(ImageSource& image, int64_t number, int& present);
// A signal that ends the scan is said by nothing: the command ends as it asks.
bool ScanImage(ImageSource& image, ImageScan& scan, ScanDigests digests = ScanDigests::Fixity);
bool ScanImageAndItsBootRecord(ImageSource& image, CheckedRecord& first, RecordFinding& status,
                               ImageScan& scan, ScanDigests digests);
