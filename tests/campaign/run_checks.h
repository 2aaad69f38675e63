#pragma once
// What the campaign asserts about one run of diskqiv.
#include "campaign/disk_model.h"
#include "harness/qiv_run.h"

#include <optional>
#include <string>

namespace campaign {

// Every run, whatever its input: it ended by itself (no signal, no time-out), never with 255
// (no Ctrl-C was sent), with a status below 128 unless that status is the code of its run-time
// failure report, and without a sanitizer report.
void ExpectSoundEnd(const qivtest::RunResult& result);

enum class Direction { DiskToImage, ImageToDisk };

// The exit status and the last words on the console (no terminal) that `expected` calls for, with
// the drive at `drivePath` and the image copy.QIV.
void ExpectEnding(const qivtest::RunResult& result, const Outcome& expected, Direction direction,
                  const std::string& drivePath);

// The bytes of `path`, or nothing when no file is there.
std::optional<std::string> FileIfAny(const std::string& path);

// The image file that "/DF" left (nothing: no file), against what `expected` says of `drive`: the
// header's count and exactly the sector records it must hold. The header's data is not looked at.
void ExpectImageFile(const std::optional<std::string>& image, const std::string& drive,
                     const Outcome& expected);

} // namespace campaign
