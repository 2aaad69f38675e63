#pragma once
// Random drives and images for the campaign, and the one way it starts diskqiv.
#include "campaign/campaign_cases.h"
#include "harness/qiv_run.h"

#include <map>
#include <string>
#include <vector>

namespace campaign {

// `sectors` sectors of mixed contents: mostly random bytes, some runs of one byte value, some of
// a few values (where a damaged byte may meet its own value elsewhere in the sector).
std::string RandomSectors(Random& random, int sectors);

// RandomSectors whose boot sector gives 512 bytes per sector and a count of `sectors`.
std::string RandomDisk(Random& random, int sectors);

// The switches of one direction ("/DF" or "/FD") for drive `letter`, in one of the forms a user
// may type: separate or glued, in either case; then the image name.
std::vector<std::string> CopyCommand(Random& random, char letter, const std::string& direction,
                                     const std::string& imageName);

// Runs diskqiv with no terminal (console on standard error, no keys) in `workDir`.
qivtest::RunResult RunQiv(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env,
                          const std::string& workDir);

} // namespace campaign
