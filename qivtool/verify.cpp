// verify: every sector record against its checksum, and the file against its header count.
#include "qivtool/image_source.h"
#include "qivtool/record_check.h"
#include "qivtool/subcommands.h"

#include <cstdio>

int RunVerify(const char* imageName) {
    ImageSource image;
    if (!OpenImageSource(imageName, image)) {
        return 1;
    }
    RecordTally tally;
    const bool read = CheckAllRecords(image, tally, true);
    CloseImageSource(image);
    if (!read) {
        return 1;
    }
    const bool whole = ImageIsWhole(image, tally);
    printf("%s: %s: %s\n", imageName, whole ? "whole" : "NOT whole",
           DescribeImage(image, tally).c_str());
    return whole ? 0 : 1;
}
