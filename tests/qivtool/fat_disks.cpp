/*
 * Builds FAT disks by running mkfs.fat and the mtools commands, and turns what those commands
 * print or copy into facts a test can compare. The commands go through one runner that throws on
 * failure, so a half-made disk or a failed listing is not taken for a result. The order of copies
 * and deletions decides where the files lie on a disk. An MtoolsEnvironment has to live while the
 * commands run, since it sets the process environment they depend on.
 */
#include "fat_disks.h"

#include "fixtures/child_command.h"
#include "fixtures/disks.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qivtest {

namespace {

const std::map<std::string, std::string> Settings = {
    {"LC_ALL", "C.UTF-8"}, {"TZ", "UTC"}, {"MTOOLS_SKIP_CHECK", "1"}};

// Bytes that differ from one offset to the next and from one file to another.
std::string Bytes(size_t length, uint32_t seed) {
    std::string bytes(length, '\0');
    // The state wraps at 32 bits, so a seed gives the same bytes on every run.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few steps (the lowest one alternates),
        // so bits 16 to 23 are taken.
        bytes[i] = static_cast<char>(state >> 16);
    }
    return bytes;
}

void SetTime(const std::string& path, const char* when) {
    struct tm broken = {};
    strptime(when, "%Y-%m-%d %H:%M:%S", &broken);
    // timegm reads the fields as UTC whatever TZ says; mktime would shift them by the local zone.
    const time_t seconds = timegm(&broken);
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot date " + path);
    }
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

} // namespace

// Notes the old value of each setting before overwriting it, and separately the names that had
// none, since an unset variable is not the same as an empty one. Objects that overlap have to end
// in the reverse order of their making.
MtoolsEnvironment::MtoolsEnvironment() {
    for (const auto& [name, value] : Settings) {
        if (const char* old = getenv(name.c_str())) {
            saved_[name] = old;
        } else {
            unset_.push_back(name);
        }
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Makes the C library look at the changed TZ.
    tzset();
}

MtoolsEnvironment::~MtoolsEnvironment() {
    for (const auto& [name, value] : saved_) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    for (const std::string& name : unset_) {
        unsetenv(name.c_str());
    }
    tzset();
}

std::string Mtools(const std::vector<std::string>& argv) {
    const CommandResult result = RunCommand(argv);
    if (result.ExitStatus != 0) {
        std::string line;
        for (const std::string& arg : argv) {
            line += arg + " ";
        }
        throw std::runtime_error(line + "failed (" + std::to_string(result.ExitStatus) +
                                 "): " + result.Output);
    }
    return result.Output;
}

void MakeMtoolsDisk(const std::string& path, int kilobytes, int fatBits) {
    // mkfs.fat -C makes the file itself and fails if there is one already.
    unlink(path.c_str());
    // The volume ID is given because mkfs.fat would otherwise derive one from the clock, different
    // on each run.
    Mtools({"mkfs.fat", "-C", "-F", std::to_string(fatBits), "-i", "51495631", "-n", "QIV FILES",
            path, std::to_string(kilobytes)});
    TempDir source;
    struct File {
        const char* Name;
        std::string Bytes;
        const char* When;
    };
    // FAT keeps modification times in steps of two seconds, so the odd 13:45:31 of lower.txt
    // cannot be stored exactly.
    const File files[] = {
        {"README.TXT", "A floppy made for the qiv tests.\r\n", "1994-03-01 09:15:42"},
        {"A long file name.text", Bytes(3000, 1), "2001-09-09 01:46:40"},
        {"Grüße aus Köln.txt", "umlauts\n", "2010-12-31 23:59:58"},
        {"EMPTY.DAT", "", "1999-12-31 12:00:00"},
        {"lower.txt", "lower case, no long name\n", "1995-06-15 13:45:31"},
        {"EXACT.BIN", Bytes(2048, 2), "2020-02-29 00:00:00"},
        {"my file.tar.gz", Bytes(1500, 3), "1988-08-08 08:08:08"},
        {"A.BIN", Bytes(10000, 4), "2003-01-01 10:00:00"},
        {"B.BIN", Bytes(10000, 5), "2003-01-01 10:00:02"},
        {"C.BIN", Bytes(10000, 6), "2003-01-01 10:00:04"},
        {"FRAG.BIN", Bytes(25000, 7), "2004-04-04 04:04:04"},
        {"notes.txt", "notes in a folder\n", "2005-05-05 05:05:05"},
        {"x.c", "int x;\n", "2006-06-06 06:06:06"},
        {"a name of a hundred characters, more than any 8.3 name could ever hold, as Windows 95 "
         "allowed it.txt",
         "long\n", "2007-07-07 07:07:06"},
        {"LAST.BIN", Bytes(1300, 8), "2008-08-08 08:08:08"},
    };
    for (const File& file : files) {
        WriteFile(source.File(file.Name), file.Bytes);
        // Dated after the writing, which would set the time anew; mcopy -m then carries the date
        // onto the disk.
        SetTime(source.File(file.Name), file.When);
    }
    const auto copy = [&](const std::string& name, const std::string& to) {
        Mtools({"mcopy", "-m", "-i", path, source.File(name), "::" + to});
    };
    for (const char* name :
         {"README.TXT", "A long file name.text", "Grüße aus Köln.txt", "EMPTY.DAT", "lower.txt",
          "EXACT.BIN", "my file.tar.gz", "A.BIN", "B.BIN", "C.BIN"}) {
        copy(name, name);
    }
    // The hole B.BIN leaves takes the start of FRAG.BIN; the rest goes past C.BIN.
    Mtools({"mdel", "-i", path, "::B.BIN"});
    // With clusters of 1024 bytes, for example, the 10000 bytes of B.BIN leave 10 free and the
    // 25000 of FRAG.BIN need 25, so 15 have to go elsewhere.
    copy("FRAG.BIN", "FRAG.BIN");
    Mtools({"mmd", "-i", path, "::Docs"});
    Mtools({"mmd", "-i", path, "::Docs/Deep Folder"});
    Mtools({"mmd", "-i", path, "::Empty Folder"});
    copy("notes.txt", "Docs/notes.txt");
    copy("x.c", "Docs/Deep Folder/x.c");
    copy("a name of a hundred characters, more than any 8.3 name could ever hold, as Windows 95 "
         "allowed it.txt",
         "Docs/a name of a hundred characters, more than any 8.3 name could ever hold, as "
         "Windows 95 allowed it.txt");
    Mtools({"mattrib", "-i", path, "+h", "::README.TXT"});
    Mtools({"mattrib", "-i", path, "+r", "::EMPTY.DAT"});
    Mtools({"mattrib", "-i", path, "+s", "-a", "::lower.txt"});
    copy("LAST.BIN", "LAST.BIN");
}

// Reads the listing line by line: a folder heading sets the folder for the entries below it, and
// lines that match none of the patterns are skipped.
std::vector<ListedFact> MdirFacts(const std::string& image, std::string& label) {
    const std::string listing = Mtools({"mdir", "-/", "-a", "-i", image, "::"});
    static const std::regex Entry(
        "^(.*?) +(<DIR>|[0-9]+) +([0-9]{4}-[0-9]{2}-[0-9]{2}) +([0-9]{1,2}):([0-9]{2}) ?(.*)$");
    static const std::regex Folder("^Directory for ::(/.*)$");
    static const std::regex Label("^ Volume in drive : is (.*)$");
    std::vector<ListedFact> facts;
    // A listing without a label line must not leave the caller's old value standing.
    label.clear();
    std::string folder;
    std::istringstream lines(listing);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, Label)) {
            label = Trimmed(match[1]);
            continue;
        }
        if (std::regex_match(line, match, Folder)) {
            // The root becomes an empty string, so that its files get /A.BIN and not //A.BIN.
            folder = match[1] == "/" ? std::string() : std::string(match[1]);
            continue;
        }
        if (!std::regex_match(line, match, Entry)) {
            continue;
        }
        // The short name stands in columns without its dot: x and c with blanks between them are
        // joined again to x.c below.
        std::istringstream nameWords{std::string(match[1])};
        std::string base;
        std::string extension;
        nameWords >> base >> extension;
        if (base == "." || base == "..") {
            continue;
        }
        const std::string shown = extension.empty() ? base : base + "." + extension;
        std::string longName = match[6];
        // The pattern has taken one blank before the long name; this takes a second if there is
        // one.
        longName = longName.size() >= 1 && longName[0] == ' ' ? longName.substr(1) : longName;
        ListedFact fact;
        fact.Path = folder + "/" + (longName.empty() ? shown : longName);
        fact.ShortName = Upper(shown);
        fact.Folder = match[2] == "<DIR>";
        // stoull would throw on <DIR>.
        fact.Size = fact.Folder ? 0 : std::stoull(match[2]);
        // mdir gives the hour without a leading zero.
        const std::string hour = match[4];
        fact.Minute = std::string(match[3]) + " " + (hour.size() == 1 ? "0" : "") + hour + ":" +
                      std::string(match[5]);
        facts.push_back(fact);
    }
    std::sort(facts.begin(), facts.end());
    return facts;
}

std::map<std::string, std::string> MattribFacts(const std::string& image) {
    const std::string listing = Mtools({"mattrib", "-/", "-i", image, "::"});
    std::map<std::string, std::string> facts;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t at = line.find("::/");
        if (at == std::string::npos || line.size() == at + 3) {
            continue; // the root folder itself
        }
        // Only the part before the path is searched, so an R or A in a file's name does not count.
        const std::string letters = line.substr(0, at);
        std::string set;
        for (const char letter : {'R', 'H', 'S', 'A'}) {
            if (letters.find(letter) != std::string::npos) {
                set += letter;
            }
        }
        // Skips the two colons and keeps the slash, so the keys have the form of the paths in
        // MdirFacts.
        facts[line.substr(at + 2)] = set;
    }
    return facts;
}

// Keys are what follows top in each path, so top must come without a slash at its end: with
// /tmp/ours, the file /tmp/ours/x.c gives /x.c. The folder top itself gets no entry.
std::map<std::string, TreeNode> ReadTree(const std::string& top) {
    std::map<std::string, TreeNode> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        const std::string path = entry.path().string();
        struct stat info;
        // lstat does not follow links, so a symbolic link ends in the exception below instead of
        // being read as its target.
        if (lstat(path.c_str(), &info) != 0) {
            throw std::runtime_error("cannot stat " + path);
        }
        TreeNode node;
        node.Folder = S_ISDIR(info.st_mode);
        node.ModifiedSeconds = info.st_mtim.tv_sec;
        if (S_ISREG(info.st_mode)) {
            node.Bytes = ReadFile(path);
        } else if (!node.Folder) {
            throw std::runtime_error(path + " is neither a file nor a folder");
        }
        tree[path.substr(top.size())] = node;
    }
    return tree;
}

std::map<std::string, TreeNode> McopyTree(const std::string& image, const std::string& into) {
    // mkdir fails on a folder that exists, which keeps older files out of the tree.
    if (mkdir(into.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot make " + into);
    }
    Mtools({"mcopy", "-s", "-m", "-i", image, "::/", into + "/"});
    return ReadTree(into);
}

// Counts the zero bytes instead of printing the content, so a file of the right size but filled
// with zeros can be told in the message.
void PrintTo(const TreeNode& node, std::ostream* out) {
    if (node.Folder) {
        *out << "folder";
    } else {
        *out << node.Bytes.size() << " bytes";
        size_t zeros = 0;
        for (const char byte : node.Bytes) {
            zeros += byte == '\0' ? 1 : 0;
        }
        *out << " (" << zeros << " zero)";
    }
    *out << " @" << node.ModifiedSeconds;
}

// Gives one line for each path, in the map's order, such as "/A long file name.text 3000 bytes
// @1000000000"; a folder has a slash behind its path in place of the size.
std::string DescribeTree(const std::map<std::string, TreeNode>& tree) {
    std::string text;
    for (const auto& [path, node] : tree) {
        text += path;
        text += node.Folder ? std::string("/")
                            : std::string(" ").append(std::to_string(node.Bytes.size())) + " bytes";
        text += " @";
        text += std::to_string(node.ModifiedSeconds);
        text += "\n";
    }
    return text;
}

} // namespace qivtest
