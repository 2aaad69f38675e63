// The bag of a box of disks on disk: opened, repaired, a disk added (box_bag.h).
#include "convert/box_bag.h"

#include "image/file_digest.h"
#include "platform/file_io.h"
#include "platform/folder_files.h"
#include "platform/folder_walk.h"
#include "platform/staged_output.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

// Keeps a folder on disk as a BagIt bag: payload in data/, files not yet added in work/, tag files
// beside them. OpenBoxBag holds the folder, clears leftovers, finds or makes the bag, reads the
// manifest into Entries and lets Repair bring the lists and data/ into agreement. AddToBag builds
// on that state: it digests files in work/, moves them to data/ and writes both lists anew from
// Entries and PayloadBytes. Tag files are replaced through a staged output, prepared first and
// committed after. CloseBoxBag gives the folder back.
constexpr const char* Manifest = "manifest-sha256.txt";
constexpr const char* BagInfoName = "bag-info.txt";
constexpr const char* BagitName = BagitFileName;

BagResult Failed(const std::string& name, int error) {
    BagResult result;
    result.End = BagEnd::Failed;
    result.Name = name;
    // An error of 0 becomes EIO, so a Failed result carries a reason even where the failing call
    // left none.
    result.Error = error != 0 ? error : EIO;
    return result;
}

std::string In(const BoxBag& bag, const char* name) {
    return bag.Folder + "/" + name;
}

// The whole text of a small file; 0, ENOENT when there is none, or the errno.
int ReadText(const std::string& name, std::string& text) {
    text.clear();
    FileHandle file;
    if (FileOpenForReading(file, name.c_str(), false) != 0) {
        return file.Error != 0 ? file.Error : ENOENT;
    }
    uint8_t buffer[65536];
    int64_t at = 0;
    for (;;) {
        size_t got = 0;
        const uint16_t code = FileReadAt(file, at, buffer, sizeof buffer, got);
        // Appended before the code is looked at, because a short read at the end of the file still
        // brings its last bytes.
        text.append(reinterpret_cast<const char*>(buffer), got);
        at += static_cast<int64_t>(got);
        if (code == CodeShortRead || (code == 0 && got == 0)) {
            break;
        }
        if (code != 0) {
            // Taken before the close, so that the errno reported is the read's.
            const int error = file.Error;
            FileClose(file);
            return error != 0 ? error : EIO;
        }
    }
    FileClose(file);
    return 0;
}

std::string BagInfoOf(const BoxBag& bag) {
    BagInfo info;
    // The time of this writing, so the date moves on with each rewrite of bag-info.txt.
    info.BaggingDate = time(nullptr);
    info.PayloadBytes = bag.PayloadBytes;
    info.PayloadFiles = bag.Entries.size();
    info.SoftwareAgent = bag.SoftwareAgent;
    return BagInfoText(info);
}

// Bytes, a dot, then the number of files: two files of 1474560 bytes each give "Payload-Oxum:
// 2949120.2". Repair searches bag-info.txt for exactly this line, so it has to match what
// BagInfoText writes, or each open would rewrite the lists. The line end belongs to the search:
// without it a count of 2 would also be found in 2949120.25.
std::string OxumLine(const BoxBag& bag) {
    return "Payload-Oxum: " + std::to_string(bag.PayloadBytes) + "." +
           std::to_string(bag.Entries.size()) + "\n";
}

// A tag file's new text, whole and synced in NAME.part, not yet in place.
BagResult Prepare(const BoxBag& bag, const char* name, const std::string& text,
                  StagedOutput& output) {
    const std::string path = In(bag, name);
    const OutputRules rules;
    OutputRefusal refusal = OutputRefusal::None;
    size_t stored = 0;
    if (StagedBegin(output, path.c_str(), rules, refusal) != 0) {
        // A refusal comes from the output rules and not from a system call, so it is reported as
        // EEXIST instead of the file's errno.
        return Failed(path, refusal != OutputRefusal::None ? EEXIST : output.File.Error);
    }
    if (StagedWriteAt(output, 0, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                      stored) != 0 ||
        StagedSync(output) != 0) {
        // Read before the discard, which works on the same output. After a failure here the caller
        // has nothing left to discard; after success it must commit or discard the output.
        const int error = output.File.Error;
        StagedDiscard(output);
        return Failed(path, error);
    }
    return BagResult{};
}

BagResult Commit(const BoxBag& bag, const char* name, StagedOutput& output) {
    if (StagedCommit(output) != 0) {
        const int error = output.File.Error;
        StagedDiscard(output);
        return Failed(In(bag, name), error);
    }
    return BagResult{};
}

// The manifest, then bag-info.txt: the order the next open repairs from.
BagResult WriteLists(const BoxBag& bag) {
    StagedOutput manifest;
    StagedOutput info;
    // Both texts are prepared before either is committed, so a full disk while writing them leaves
    // the old pair in place. A run that stops between the two commits leaves a new manifest beside
    // an old bag-info.txt; the next open finds the payload line not matching and writes both
    // again.
    BagResult result = Prepare(bag, Manifest, ManifestText(bag.Entries), manifest);
    if (result.End != BagEnd::Ready) {
        return result;
    }
    result = Prepare(bag, BagInfoName, BagInfoOf(bag), info);
    if (result.End != BagEnd::Ready) {
        StagedDiscard(manifest);
        return result;
    }
    result = Commit(bag, Manifest, manifest);
    if (result.End != BagEnd::Ready) {
        StagedDiscard(info);
        return result;
    }
    return Commit(bag, BagInfoName, info);
}

// What the folder holds of a bag: bagit.txt, or nothing yet.
BagResult MakeOrFindBag(BoxBag& bag) {
    const std::string bagit = In(bag, BagitName);
    if (!FileNameExists(bagit.c_str())) {
        // Without bagit.txt the folder is taken as a new bag only if it holds nothing besides data
        // and work, so a folder of other files is not turned into one.
        if (!FolderHoldsOnly(bag.Folder.c_str(), {"data", "work"})) {
            BagResult result;
            result.End = BagEnd::NotABag;
            result.Name = bag.Folder;
            return result;
        }
        const BagResult written = WriteTagFile(bag, BagitName, BagitText());
        if (written.End != BagEnd::Ready) {
            return written;
        }
    }
    for (const std::string* folder : {&bag.Data, &bag.Work}) {
        int fd = -1;
        const int error = HoldFolder(folder->c_str(), fd);
        // Let go at once, whether or not the hold succeeded: the hold that lasts for the run is
        // the one on the bag's own folder.
        ReleaseFolder(fd);
        if (error != 0) {
            return Failed(*folder, error);
        }
    }
    return BagResult{};
}

BagResult ReadEntries(BoxBag& bag) {
    std::string text;
    const std::string name = In(bag, Manifest);
    const int error = ReadText(name, text);
    // A missing manifest is no error: the text stays empty, and Repair later writes a manifest
    // from what is in data/.
    if (error != 0 && error != ENOENT) {
        return Failed(name, error);
    }
    ManifestReading reading;
    if (!ReadManifest(text, 64, reading)) {
        BagResult result;
        result.End = BagEnd::BadManifest;
        result.Name = name;
        result.Line = reading.BadLine;
        return result;
    }
    bag.Entries = reading.Entries;
    return BagResult{};
}

// Every listed file there, every file there listed, the count in bag-info.txt data/'s.
BagResult Repair(BoxBag& bag) {
    FolderWalk walk;
    WalkFolder(bag.Data.c_str(), walk);
    if (walk.Error != 0) {
        return Failed(bag.Data + (walk.Unread.empty() ? "" : "/" + walk.Unread), walk.Error);
    }
    std::vector<std::string>& files = walk.Names;
    // Sorted for the binary search below; the names are relative to data/.
    std::sort(files.begin(), files.end());
    bag.PayloadBytes = 0;
    for (const ManifestEntry& entry : bag.Entries) {
        // An entry must begin with data/, and the five characters are cut off for the search:
        // data/DISK-0001.QIV is looked up as DISK-0001.QIV. A listed file that is gone ends the
        // open, since nothing here could bring it back, while a file merely not listed is added
        // below.
        if (entry.Path.rfind("data/", 0) != 0 ||
            !std::binary_search(files.begin(), files.end(), entry.Path.substr(5))) {
            BagResult result;
            result.End = BagEnd::Unlisted;
            result.Name = entry.Path;
            return result;
        }
    }
    bool changed = false;
    for (const std::string& file : files) {
        const std::string path = "data/" + file;
        if (BagLists(bag, path)) {
            continue;
        }
        ManifestEntry entry;
        entry.Path = path;
        int64_t bytes = 0;
        const std::string name = bag.Folder + "/" + path;
        // Only files not yet listed are digested; for those already in the manifest the recorded
        // digest is taken as it stands.
        const int failed = BagFileDigest(name.c_str(), entry.Digest, bytes);
        if (failed != 0) {
            return Failed(name, failed);
        }
        bag.Entries.push_back(entry);
        // Kept apart from Entries so that the files added by the repair can be told from those the
        // manifest already had.
        bag.RepairedFiles.push_back(path);
        changed = true;
    }
    // The total is counted from the files themselves and not taken from bag-info.txt, which may
    // date from before the last files were moved in. It has to be complete before OxumLine is
    // called below.
    for (const ManifestEntry& entry : bag.Entries) {
        const std::string name = bag.Folder + "/" + entry.Path;
        struct FileHandle file;
        int64_t length = 0;
        if (FileOpenForReading(file, name.c_str(), false) != 0 || FileLength(file, length) != 0) {
            const int failed = file.Error;
            FileClose(file);
            return Failed(name, failed);
        }
        FileClose(file);
        bag.PayloadBytes += static_cast<uint64_t>(length);
    }
    std::string info;
    const int read = ReadText(In(bag, BagInfoName), info);
    if (read != 0 && read != ENOENT) {
        return Failed(In(bag, BagInfoName), read);
    }
    // The lists are written only when something differs: a file was added, the payload line is not
    // the current one, or there is no manifest. The last case matters for an empty data/, where
    // nothing was added but a manifest is still due. A bag in order is left untouched.
    if (changed || info.find(OxumLine(bag)) == std::string::npos ||
        !FileNameExists(In(bag, Manifest).c_str())) {
        return WriteLists(bag);
    }
    return BagResult{};
}

} // namespace

int BagFileDigest(const char* name, std::string& digest, int64_t& bytes) {
    // One buffer for every digest of the run, not one a file.
    static const auto buffer = std::make_unique<RecordBatch>();
    int error = 0;
    switch (FileSha256(name, *buffer, digest, error)) {
    case FileDigestResult::Done:
        break;
    case FileDigestResult::Missing:
        return ENOENT;
    case FileDigestResult::Failed:
        return error != 0 ? error : EIO;
    case FileDigestResult::Interrupted:
        return EINTR;
    }
    // The length comes from a second open after the digest, so the two belong together only while
    // nobody writes the file in between.
    FileHandle file;
    if (FileOpenForReading(file, name, false) != 0 || FileLength(file, bytes) != 0) {
        error = file.Error;
        FileClose(file);
        return error != 0 ? error : EIO;
    }
    FileClose(file);
    return 0;
}

BagResult OpenBoxBag(BoxBag& bag, const char* folder, const std::string& softwareAgent) {
    bag.Folder = folder;
    // "/mnt/box//" becomes "/mnt/box", so joined paths have a single slash; the size test keeps a
    // lone "/" from becoming empty.
    while (bag.Folder.size() > 1 && bag.Folder.back() == '/') {
        bag.Folder.pop_back();
    }
    bag.Data = bag.Folder + "/data";
    bag.Work = bag.Folder + "/work";
    bag.SoftwareAgent = softwareAgent;
    // The hold stays in HeldFd on return, also when a later step fails; CloseBoxBag is what gives
    // it back.
    const int held = HoldFolder(bag.Folder.c_str(), bag.HeldFd);
    if (held == EWOULDBLOCK) {
        BagResult result;
        result.End = BagEnd::Busy;
        result.Name = bag.Folder;
        return result;
    }
    if (held != 0) {
        return Failed(bag.Folder, held);
    }
    // Held by this run alone: a NAME.part of a tag file is what a run killed while it replaced
    // the file left behind.
    for (const char* name : {BagitName, Manifest, BagInfoName, BoxSummaryName}) {
        const std::string part = In(bag, name) + ".part";
        const int error = RemoveFileName(part.c_str());
        if (error != 0) {
            return Failed(part, error);
        }
    }
    // Has to follow the removal above: in a folder without bagit.txt, a leftover bagit.txt.part
    // would count as a foreign file and the folder would be refused. ReadEntries must then fill
    // Entries before Repair compares them with data/.
    BagResult result = MakeOrFindBag(bag);
    if (result.End == BagEnd::Ready) {
        result = ReadEntries(bag);
    }
    if (result.End == BagEnd::Ready) {
        result = Repair(bag);
    }
    return result;
}

void CloseBoxBag(BoxBag& bag) {
    ReleaseFolder(bag.HeldFd);
}

bool BagLists(const BoxBag& bag, const std::string& path) {
    return std::any_of(bag.Entries.begin(), bag.Entries.end(),
                       [&](const ManifestEntry& entry) { return entry.Path == path; });
}

// The first entry in the list's order wins when several files share a digest, and an empty string
// means none does. The digests are compared as text, so letter case counts.
std::string BagPathWithDigest(const BoxBag& bag, const std::string& digest) {
    for (const ManifestEntry& entry : bag.Entries) {
        if (entry.Digest == digest) {
            return entry.Path;
        }
    }
    return {};
}

BagResult AddToBag(BoxBag& bag, const std::vector<std::string>& names) {
    std::vector<ManifestEntry> added;
    uint64_t bytes = 0;
    // Everything is digested while still in work/, so a file that cannot be read fails the call
    // before data/ has changed.
    for (const std::string& name : names) {
        ManifestEntry entry;
        entry.Path = "data/" + name;
        const std::string from = bag.Work + "/" + name;
        int64_t length = 0;
        const int error = BagFileDigest(from.c_str(), entry.Digest, length);
        if (error != 0) {
            return Failed(from, error);
        }
        bytes += static_cast<uint64_t>(length);
        added.push_back(entry);
    }
    // The files first: a run that dies after them leaves them for the next open to list.
    for (const std::string& name : names) {
        const std::string from = bag.Work + "/" + name;
        const std::string to = bag.Data + "/" + name;
        const int error = MoveFileToNewName(from.c_str(), to.c_str());
        if (error != 0) {
            // Files moved before the one that failed stay in data/, while Entries and the lists
            // are still without them; the next open takes them up as unlisted files.
            return Failed(to, error);
        }
    }
    // Entries and PayloadBytes change together and only after the last move, because WriteLists
    // derives both files from them.
    bag.Entries.insert(bag.Entries.end(), added.begin(), added.end());
    bag.PayloadBytes += bytes;
    return WriteLists(bag);
}

int ReadTagFile(const BoxBag& bag, const char* name, std::string& text) {
    return ReadText(In(bag, name), text);
}

// For a single tag file that depends on no other; the manifest and bag-info.txt go through
// WriteLists, which keeps their order.
BagResult WriteTagFile(const BoxBag& bag, const char* name, const std::string& text) {
    StagedOutput output;
    const BagResult result = Prepare(bag, name, text, output);
    if (result.End != BagEnd::Ready) {
        return result;
    }
    return Commit(bag, name, output);
}
