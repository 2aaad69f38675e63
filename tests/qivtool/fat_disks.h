#pragma once
// FAT disks as users make and read them with mtools, the file-level oracle of qivtool files and
// get: a disk made by mkfs.fat and filled by mcopy and mmd (long names, nested folders, a file
// fragmented by writing, deleting and writing again, empty files, dates, attributes); mdir's
// listing, mattrib's attributes and mcopy -s's tree, each parsed into plain facts.
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qivtest {

// The environment mtools and qivtool run in here: UTF-8 names, UTC (FAT keeps local times), and
// no mtools geometry check on image files. Restored when it goes.
class MtoolsEnvironment {
  public:
    MtoolsEnvironment();
    ~MtoolsEnvironment();
    MtoolsEnvironment(const MtoolsEnvironment&) = delete;
    MtoolsEnvironment& operator=(const MtoolsEnvironment&) = delete;

  private:
    std::map<std::string, std::string> saved_;
    std::vector<std::string> unset_;
};

// A disk of `kilobytes` with a FAT of `fatBits` (12 or 16), filled the same way every time. Its
// files include /A.BIN and /C.BIN (10000 bytes each, one after the other), /FRAG.BIN (25000
// bytes, in the hole a deleted file left and past C.BIN) and /LAST.BIN (3 sectors, written last).
void MakeMtoolsDisk(const std::string& path, int kilobytes, int fatBits);

// Runs an mtools command; a failure throws with its output.
std::string Mtools(const std::vector<std::string>& argv);

// One entry as a listing gives it.
struct ListedFact {
    std::string Path;      // "/Docs/Deep Folder/x.c": long names, else the short one as shown
    std::string ShortName; // "X.C", in upper case
    bool Folder = false;
    uint64_t Size = 0;  // 0 for folders
    std::string Minute; // "2001-09-09 01:46": mdir shows no seconds
    bool operator==(const ListedFact& other) const = default;
    bool operator<(const ListedFact& other) const { return Path < other.Path; }
};

// mdir -/ -a: every entry, sorted by path; `label` gets the volume label ("" when none).
std::vector<ListedFact> MdirFacts(const std::string& image, std::string& label);
// mattrib -/: path -> the letters R, H, S, A that are set, in that order.
std::map<std::string, std::string> MattribFacts(const std::string& image);

// A tree of files on the local file system: path under the top -> kind, bytes and time.
struct TreeNode {
    bool Folder = false;
    std::string Bytes;
    int64_t ModifiedSeconds = 0;
    bool operator==(const TreeNode& other) const = default;
};
std::map<std::string, TreeNode> ReadTree(const std::string& top);
// For GoogleTest's messages.
void PrintTo(const TreeNode& node, std::ostream* out);

// What mcopy -s -m, which keeps the dates, copies off the whole disk `image` into the new folder
// `into`, read back as a tree.
std::map<std::string, TreeNode> McopyTree(const std::string& image, const std::string& into);

// For an assertion's message: the paths of a tree and their sizes and times.
std::string DescribeTree(const std::map<std::string, TreeNode>& tree);

} // namespace qivtest
