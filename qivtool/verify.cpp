// verify: every sector record against its checksum, and the file against its header count, for
// each image named; status 0 only when all are whole.
#include "platform/signals.h"
#include "qivtool/complain.h"
#include "qivtool/fault_lines.h"
#include "qivtool/image_reading.h"
#include "qivtool/json_report.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"

#include <cstdio>
#include <memory>

namespace {

enum class Outcome { Whole, NotWhole, Unreadable };

struct VerifyCounts {
    int Whole = 0;
    int NotWhole = 0;
    int Unreadable = 0;
};

// With several images every line starts with the image's name, as grep names its files.
Outcome VerifyOne(const char* name, bool several, bool json, nlohmann::json& report) {
    const auto opened = std::make_unique<ImageSource>();
    ImageSource& image = *opened;
    ImageFailure failure;
    if (!OpenImageSource(name, image, failure)) {
        report = {{"image", ReportedName(name)}, {"error", SayImageFailure(image, failure)}};
        return Outcome::Unreadable;
    }
    // The line shows no digest: only the JSON report has them.
    ImageScan scan;
    const bool read =
        ScanImage(image, scan, json ? ScanDigests::Fixity : ScanDigests::None, failure);
    CloseImageSource(image);
    if (!read) {
        report = {{"image", ReportedName(name)}, {"error", SayImageFailure(image, failure)}};
        return Outcome::Unreadable;
    }
    const bool whole = ImageIsWhole(image, scan.Tally);
    if (json) {
        report = JsonOfImage(image, scan);
    } else {
        const std::string shown = ShownName(name);
        PrintScanListing(stdout, several ? shown + ": " : std::string(), image, scan);
        // One line an image, short enough for 80 columns: the digests, 96 digits on their own,
        // are info's and --json's to give.
        printf("%s: %s: %s\n", shown.c_str(), whole ? "whole" : "NOT whole",
               DescribeImage(image, scan.Tally).c_str());
    }
    return whole ? Outcome::Whole : Outcome::NotWhole;
}

void PrintSummary(size_t images, const VerifyCounts& counts) {
    printf("%zu images: %d whole", images, counts.Whole);
    if (counts.NotWhole > 0) {
        printf(", %d NOT whole", counts.NotWhole);
    }
    if (counts.Unreadable > 0) {
        printf(", %d could not be read", counts.Unreadable);
    }
    printf("\n");
}

} // namespace

int RunVerify(const std::vector<std::string>& names, bool json) {
    const bool several = names.size() > 1;
    VerifyCounts counts;
    nlohmann::json reports = nlohmann::json::array();
    for (const std::string& name : names) {
        nlohmann::json report;
        const Outcome outcome = VerifyOne(name.c_str(), several, json, report);
        // A signal ends the command, with no verdict on the image it did not finish, and no
        // summary.
        if (PendingSignal() != 0) {
            return 1;
        }
        switch (outcome) {
        case Outcome::Whole:
            ++counts.Whole;
            break;
        case Outcome::NotWhole:
            ++counts.NotWhole;
            break;
        case Outcome::Unreadable:
            ++counts.Unreadable;
            break;
        }
        reports.push_back(report);
    }
    const bool allWhole = counts.Whole == static_cast<int>(names.size());
    if (json) {
        WriteJson({{"images", reports},
                   {"summary",
                    {{"images", names.size()},
                     {"whole", counts.Whole},
                     {"not_whole", counts.NotWhole},
                     {"unreadable", counts.Unreadable}}},
                   {"all_whole", allWhole}});
    } else if (several) {
        PrintSummary(names.size(), counts);
    }
    return allWhole ? 0 : 1;
}
