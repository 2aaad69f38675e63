// verify: every sector record against its checksum, and the file against its header count, for
// each image named, or for each file a manifest lists against its digest; many at once, on every
// processor, the results in the order given. Status 0 only when all are whole (and as listed).
#include "image/file_digest.h"
#include "qivtool/complain.h"
#include "qivtool/fault_lines.h"
#include "qivtool/image_reading.h"
#include "qivtool/json_report.h"
#include "qivtool/manifest_items.h"
#include "qivtool/shown_text.h"
#include "qivtool/subcommands.h"
#include "qivtool/work_in_order.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

enum class Finding { Whole, NotWhole, Unreadable, Changed, Missing, Extra, AsListed };

// One image's or file's result, made by a worker and written in its turn.
struct Checked {
    Finding Verdict = Finding::Unreadable;
    bool Image = true;     // an image's result, not another listed file's
    std::string Lines;     // for standard output
    std::string Complaint; // for standard error
    nlohmann::json Report; // --json: its element of the document
};

// Each worker's own: the image reader and its batch of records, made once.
struct WorkerState {
    std::unique_ptr<ImageSource> Image = std::make_unique<ImageSource>();
};

enum class Reading { Scanned, Failed, Interrupted };

Reading ReadAndScan(const char* name, ScanDigests digests, bool fileDigest, ImageSource& image,
                    ImageScan& scan, ImageFailure& failure) {
    if (!OpenImageSource(name, image, failure)) {
        return Reading::Failed;
    }
    const bool read = fileDigest ? ScanImageAndFile(image, scan, digests, failure)
                                 : ScanImage(image, scan, digests, failure);
    CloseImageSource(image);
    if (!read) {
        return failure.Kind == ImageFailureKind::None ? Reading::Interrupted : Reading::Failed;
    }
    return Reading::Scanned;
}

// "NAME: VERDICT: DETAIL" behind the fault lines.
std::string VerdictLine(const std::string& shown, const char* verdict, const std::string& detail) {
    return shown + ": " + verdict + (detail.empty() ? "" : ": " + detail) + "\n";
}

// The image named, in the form verify has always given: with several images every line starts
// with the image's name, as grep names its files. False when a signal cut it short.
bool VerifyImage(const char* name, bool several, bool json, ImageSource& image, Checked& out) {
    ImageScan scan;
    ImageFailure failure;
    // The line shows no digest, so none is computed: only the JSON report has them.
    switch (ReadAndScan(name, json ? ScanDigests::Fixity : ScanDigests::None, false, image, scan,
                        failure)) {
    case Reading::Interrupted:
        return false;
    case Reading::Failed: {
        const std::string reason = ImageFailureReason(image, failure);
        out.Verdict = Finding::Unreadable;
        out.Complaint = ComplaintLine(name, reason);
        out.Report = {{"image", ReportedName(name)}, {"error", reason}};
        return true;
    }
    case Reading::Scanned:
        break;
    }
    const bool whole = ImageIsWhole(image, scan.Tally);
    out.Verdict = whole ? Finding::Whole : Finding::NotWhole;
    if (json) {
        out.Report = JsonOfImage(image, scan);
    } else {
        // One line an image, short enough for 80 columns: the digests, 96 digits on their own,
        // are info's and --json's to give.
        const std::string shown = ShownName(name);
        out.Lines =
            ScanListing(several ? shown + ": " : std::string(), image, scan) +
            VerdictLine(shown, whole ? "whole" : "NOT whole", DescribeImage(image, scan.Tally));
    }
    return true;
}

const char* const ChangedDetail = "not the SHA-256 the manifest lists";

nlohmann::json ManifestReport(const ManifestItem& item, const char* status,
                              const std::string& digest) {
    nlohmann::json report = {{"path", item.Listed}, {"status", status}};
    if (!item.Digest.empty()) {
        report["listed_sha256"] = item.Digest;
    }
    if (!digest.empty()) {
        report["sha256"] = digest;
    }
    return report;
}

void SayMissing(const ManifestItem& item, const char* key, Checked& out) {
    out.Verdict = Finding::Missing;
    out.Lines = VerdictLine(ShownName(item.Path.c_str()), "missing",
                            "the manifest lists it, and it is not there");
    out.Report = {{key, item.Path}, {"manifest", ManifestReport(item, "missing", "")}};
}

// A listed file that is no image: its digest against the one listed.
bool CheckListedFile(const ManifestItem& item, ImageSource& image, Checked& out) {
    out.Image = false;
    std::string digest;
    int error = 0;
    switch (FileSha256(item.Path.c_str(), image.Batch, digest, error)) {
    case FileDigestResult::Interrupted:
        return false;
    case FileDigestResult::Missing:
        SayMissing(item, "file", out);
        return true;
    case FileDigestResult::Failed: {
        const std::string reason =
            error == EINVAL ? "neither a block device nor a regular file" : strerror(error);
        out.Verdict = Finding::Unreadable;
        out.Complaint = ComplaintLine(item.Path.c_str(), reason);
        out.Report = {{"file", item.Path},
                      {"error", reason},
                      {"manifest", ManifestReport(item, "unreadable", "")}};
        return true;
    }
    case FileDigestResult::Done:
        break;
    }
    const bool asListed = digest == item.Digest;
    out.Verdict = asListed ? Finding::AsListed : Finding::Changed;
    out.Lines = VerdictLine(ShownName(item.Path.c_str()), asListed ? "as listed" : "CHANGED",
                            asListed ? "" : ChangedDetail);
    out.Report = {{"file", item.Path},
                  {"manifest", ManifestReport(item, asListed ? "as_listed" : "changed", digest)}};
    return true;
}

// A listed image that no image reader takes (too short, a raw disk, ...): said as verify says it,
// and its digest held against the one listed all the same, so that a change is named as one.
bool CheckListedNonImage(const ManifestItem& item, ImageSource& image, const ImageFailure& failure,
                         Checked& out) {
    const std::string reason = ImageFailureReason(image, failure);
    out.Verdict = Finding::Unreadable;
    out.Complaint = ComplaintLine(item.Path.c_str(), reason);
    out.Report = {{"image", item.Path},
                  {"error", reason},
                  {"manifest", ManifestReport(item, "unreadable", "")}};
    const bool readable =
        failure.Kind == ImageFailureKind::TooShort || failure.Kind == ImageFailureKind::RawDisk;
    if (!readable) {
        return true;
    }
    std::string digest;
    int error = 0;
    switch (FileSha256(item.Path.c_str(), image.Batch, digest, error)) {
    case FileDigestResult::Interrupted:
        return false;
    case FileDigestResult::Missing:
    case FileDigestResult::Failed:
        return true;
    case FileDigestResult::Done:
        break;
    }
    const bool asListed = digest == item.Digest;
    out.Report["manifest"] = ManifestReport(item, asListed ? "as_listed" : "changed", digest);
    if (!asListed) {
        out.Verdict = Finding::Changed;
        out.Lines = VerdictLine(ShownName(item.Path.c_str()), "CHANGED",
                                std::string(ChangedDetail) + "; no image");
    }
    return true;
}

// One file of the manifest, or an image it does not list. False when a signal cut it short.
bool CheckItem(const ManifestItem& item, bool json, ImageSource& image, Checked& out) {
    const std::string shown = ShownName(item.Path.c_str());
    if (item.Digest.empty()) {
        out.Verdict = Finding::Extra;
        out.Lines = VerdictLine(shown, "extra", "an image the manifest does not list");
        out.Report = {{"image", item.Path}, {"manifest", {{"status", "extra"}}}};
        return true;
    }
    if (!item.Image) {
        return CheckListedFile(item, image, out);
    }
    ImageScan scan;
    ImageFailure failure;
    switch (ReadAndScan(item.Path.c_str(), json ? ScanDigests::Fixity : ScanDigests::None, true,
                        image, scan, failure)) {
    case Reading::Interrupted:
        return false;
    case Reading::Failed:
        if (failure.Kind == ImageFailureKind::System &&
            (failure.Error == ENOENT || failure.Error == ENOTDIR)) {
            SayMissing(item, "image", out);
            return true;
        }
        return CheckListedNonImage(item, image, failure, out);
    case Reading::Scanned:
        break;
    }
    const bool asListed = scan.FileSha256 == item.Digest;
    const bool whole = ImageIsWhole(image, scan.Tally);
    out.Verdict = !asListed ? Finding::Changed : whole ? Finding::Whole : Finding::NotWhole;
    if (json) {
        out.Report = JsonOfImage(image, scan);
        out.Report["manifest"] =
            ManifestReport(item, asListed ? "as_listed" : "changed", scan.FileSha256);
        return true;
    }
    out.Lines = ScanListing(shown + ": ", image, scan);
    if (!asListed) {
        out.Lines += shown + ": the file's SHA-256 is not the one the manifest lists\n";
    }
    out.Lines += VerdictLine(shown,
                             out.Verdict == Finding::Changed ? "CHANGED"
                             : whole                         ? "whole"
                                                             : "NOT whole",
                             DescribeImage(image, scan.Tally));
    return true;
}

struct Counts {
    int Images = 0;
    int Whole = 0;
    int NotWhole = 0;
    int Changed = 0;
    int Missing = 0;
    int Unreadable = 0;
    int Extra = 0;
    // The other files a manifest lists.
    int Files = 0;
    int FilesAsListed = 0;
    int FilesChanged = 0;
    int FilesMissing = 0;
    int FilesUnreadable = 0;

    void Add(const Checked& checked) {
        if (checked.Image) {
            ++Images;
        } else {
            ++Files;
        }
        int* const images[] = {&Whole, &NotWhole, &Unreadable, &Changed, &Missing, &Extra, nullptr};
        int* const files[] = {nullptr,       nullptr, &FilesUnreadable, &FilesChanged,
                              &FilesMissing, nullptr, &FilesAsListed};
        int* const count = (checked.Image ? images : files)[static_cast<int>(checked.Verdict)];
        if (count != nullptr) {
            ++*count;
        }
    }
    bool AllWhole() const { return Whole == Images - Extra; }
    bool AllAsListed() const {
        return Changed == 0 && Missing == 0 && Extra == 0 && Unreadable == 0 &&
               FilesAsListed == Files;
    }
};

void AddCount(std::string& line, int count, const char* what) {
    if (count > 0) {
        line += Printed(", %d %s", count, what);
    }
}

std::string SummaryLine(const Counts& counts, bool manifest) {
    std::string line = Printed("%d %s: %d whole", counts.Images,
                               counts.Images == 1 ? "image" : "images", counts.Whole);
    AddCount(line, counts.NotWhole, "NOT whole");
    AddCount(line, counts.Changed, "CHANGED");
    AddCount(line, counts.Missing, "missing");
    AddCount(line, counts.Unreadable, "could not be read");
    AddCount(line, counts.Extra, "extra");
    if (manifest && counts.Files > 0) {
        line += Printed("; %d other %s: %d as listed", counts.Files,
                        counts.Files == 1 ? "file" : "files", counts.FilesAsListed);
        AddCount(line, counts.FilesChanged, "CHANGED");
        AddCount(line, counts.FilesMissing, "missing");
        AddCount(line, counts.FilesUnreadable, "could not be read");
    }
    return line + "\n";
}

nlohmann::json JsonSummary(const Counts& counts, bool manifest) {
    nlohmann::json summary = {{"images", counts.Images},
                              {"whole", counts.Whole},
                              {"not_whole", counts.NotWhole},
                              {"unreadable", counts.Unreadable}};
    if (manifest) {
        summary["changed"] = counts.Changed;
        summary["missing"] = counts.Missing;
        summary["extra"] = counts.Extra;
        summary["other_files"] = {{"files", counts.Files},
                                  {"as_listed", counts.FilesAsListed},
                                  {"changed", counts.FilesChanged},
                                  {"missing", counts.FilesMissing},
                                  {"unreadable", counts.FilesUnreadable}};
    }
    return summary;
}

// Each result as its turn comes: its lines on standard output, then its complaint on standard
// error (standard output flushed first, so that where both reach one terminal they stand in the
// order of the images).
struct InOrderWriter {
    std::vector<Checked>& Results;
    bool Json;
    Counts Tally;
    nlohmann::json Images = nlohmann::json::array();
    nlohmann::json Files = nlohmann::json::array();

    void Write(size_t item) {
        Checked& checked = Results[item];
        Tally.Add(checked);
        if (Json) {
            (checked.Image ? Images : Files).push_back(std::move(checked.Report));
        } else {
            fputs(checked.Lines.c_str(), stdout);
        }
        if (!checked.Complaint.empty()) {
            fflush(stdout);
            fputs(checked.Complaint.c_str(), stderr);
        }
        checked = Checked{};
    }
};

// Results waiting their turn at most, for each worker.
constexpr size_t AheadPerWorker = 8;

bool CheckAll(size_t count, int jobs, InOrderWriter& writer,
              const std::function<bool(WorkerState&, size_t, Checked&)>& check) {
    // No more workers, and no more of their buffers, than there are items.
    int workers = jobs > 0 ? jobs : ProcessorsOnline();
    workers = static_cast<int>(std::min(static_cast<size_t>(workers), std::max<size_t>(count, 1)));
    std::vector<WorkerState> states(static_cast<size_t>(workers));
    return WorkInOrder(
        count, workers, AheadPerWorker * static_cast<size_t>(workers),
        [&](int worker, size_t item) {
            return check(states[static_cast<size_t>(worker)], item, writer.Results[item]);
        },
        [&](size_t item) { writer.Write(item); });
}

} // namespace

int RunVerify(const VerifyOptions& options) {
    const bool manifest = !options.Manifest.empty();
    std::vector<ManifestItem> items;
    bool treeUnread = false;
    if (manifest && !ReadManifestItems(options.Manifest.c_str(), items, treeUnread)) {
        return 1;
    }
    const std::vector<std::string>& names = options.Images;
    const size_t count = manifest ? items.size() : names.size();
    const bool several = count > 1;
    std::vector<Checked> results(count);
    InOrderWriter writer{results, options.Json, Counts{}};
    const bool done =
        CheckAll(count, options.Jobs, writer, [&](WorkerState& state, size_t item, Checked& out) {
            return manifest
                       ? CheckItem(items[item], options.Json, *state.Image, out)
                       : VerifyImage(names[item].c_str(), several, options.Json, *state.Image, out);
        });
    // A signal ends the command, with no verdict on the images it did not finish, and no summary.
    if (!done) {
        return 1;
    }
    const Counts& counts = writer.Tally;
    const bool allWhole = counts.AllWhole();
    const bool allAsListed = counts.AllAsListed() && !treeUnread;
    if (options.Json) {
        nlohmann::json document = {{"images", writer.Images},
                                   {"summary", JsonSummary(counts, manifest)},
                                   {"all_whole", allWhole}};
        if (manifest) {
            document["manifest"] = options.Manifest;
            document["other_files"] = writer.Files;
            document["all_as_listed"] = allAsListed;
        }
        WriteJson(document);
    } else if (several || manifest) {
        fputs(SummaryLine(counts, manifest).c_str(), stdout);
    }
    return allWhole && (!manifest || allAsListed) ? 0 : 1;
}
