// An output that replaces a name through NAME.part, made durable before the rename
// (staged_output.h).
#include "platform/staged_output.h"

#include "platform/io_loops.h"
#include "platform/medium.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr std::string_view PartSuffix = ".part";

// Where a symbolic link `name` leads, or the name itself; false, with errno, when the name cannot
// be followed, and `dangling` when it is a link to nothing. The link is followed by an open, so
// that the system's rules for links hold as for any program that writes through one: a link that
// another user left in a shared sticky folder (fs.protected_symlinks) is refused, to root too.
bool FinalNameOf(const char* name, char* final, size_t capacity, bool& dangling) {
    dangling = false;
    struct stat link;
    if (lstat(name, &link) != 0 || !S_ISLNK(link.st_mode)) {
        const size_t length = strlen(name);
        if (length + 1 > capacity) {
            errno = ENAMETOOLONG;
            return false;
        }
        memcpy(final, name, length + 1);
        return true;
    }
    const int fd = OpenRetryingEintr(name, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        dangling = errno == ENOENT;
        return false;
    }
    // The name of what the open reached: a link changed in between is no name to write to.
    char resolved[PATH_MAX];
    struct stat reached;
    struct stat named;
    bool same = realpath(name, resolved) != nullptr && fstat(fd, &reached) == 0 &&
                stat(resolved, &named) == 0;
    int error = errno;
    if (same && (reached.st_dev != named.st_dev || reached.st_ino != named.st_ino)) {
        same = false;
        error = EAGAIN;
    }
    close(fd);
    if (!same) {
        errno = error;
        return false;
    }
    const size_t length = strlen(resolved);
    if (length + 1 > capacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(final, resolved, length + 1);
    return true;
}

// A file this run goes on with must be its own and writable by no one else: whoever else may
// write it can change, under this run, what the run then calls its own (a record with a right
// checksum, a map). The group this run's own files get is no one else. True, with the words in
// `output`, when `info` is such another's file.
bool IsForeign(StagedOutput& output, const char* name, const struct stat& info) {
    char words[sizeof output.Foreign];
    if (info.st_uid != geteuid()) {
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[1024];
        if (getpwuid_r(info.st_uid, &entry, buffer, sizeof buffer, &found) == 0 &&
            found != nullptr) {
            snprintf(words, sizeof words, "belongs to %s", found->pw_name);
        } else {
            snprintf(words, sizeof words, "belongs to user %u", static_cast<unsigned>(info.st_uid));
        }
    } else if (S_ISREG(info.st_mode) && (info.st_mode & S_IWOTH) != 0) {
        snprintf(words, sizeof words, "may be written by others (mode %04o)",
                 static_cast<unsigned>(info.st_mode & 07777));
    } else if (S_ISREG(info.st_mode) && (info.st_mode & S_IWGRP) != 0 && info.st_gid != getegid()) {
        struct group entry;
        struct group* found = nullptr;
        char buffer[4096];
        char group[64];
        if (getgrgid_r(info.st_gid, &entry, buffer, sizeof buffer, &found) == 0 &&
            found != nullptr) {
            snprintf(group, sizeof group, "%s", found->gr_name);
        } else {
            snprintf(group, sizeof group, "%u", static_cast<unsigned>(info.st_gid));
        }
        snprintf(words, sizeof words, "may be written by the group %s (mode %04o)", group,
                 static_cast<unsigned>(info.st_mode & 07777));
    } else {
        return false;
    }
    memcpy(output.Foreign, words, sizeof words);
    output.ForeignName = name;
    return true;
}

// Inside a folder held open, the names are that folder's; else paths as given.
int FolderOf(const StagedOutput& output) {
    return output.FolderFd >= 0 ? output.FolderFd : AT_FDCWD;
}

// A shared lock is refused only while a writer holds its exclusive one; an exclusive one while
// anyone holds any. `readers` asks the second.
bool HeldByAnother(int folder, const char* name, bool readers) {
    const int fd = OpenAtRetryingEintr(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    const bool held = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      flock(fd, (readers ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 &&
                      errno == EWOULDBLOCK;
    close(fd);
    return held;
}

uint16_t Failure(StagedOutput& output, int error, const char* name) {
    output.File.Error = error;
    if (name != nullptr) {
        output.FailedName = name;
    }
    return FileFailureCode(error, name);
}

uint16_t Refuse(OutputRefusal& refusal, OutputRefusal why) {
    refusal = why;
    return CodeAccessDenied;
}

// The rename is durable only once the folder that holds the name is.
int SyncFolderOf(const char* name) {
    char folder[FileNameCapacity];
    const char* slash = strrchr(name, '/');
    if (slash == nullptr) {
        folder[0] = '.';
        folder[1] = '\0';
    } else {
        const size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
        if (length >= sizeof folder) {
            return ENAMETOOLONG;
        }
        memcpy(folder, name, length);
        folder[length] = '\0';
    }
    const int fd = OpenRetryingEintr(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int error = SyncDescriptor(fd, true);
    close(fd);
    return error == EINVAL ? 0 : error;
}

int SyncFolderOfOutput(const StagedOutput& output, const char* name) {
    if (output.FolderFd < 0) {
        return SyncFolderOf(name);
    }
    const int error = SyncDescriptor(output.FolderFd, true);
    return error == EINVAL ? 0 : error;
}

// The new file stands in for the old one. The owner and group first, where the process may set
// them: a change of owner clears set-id bits, and the mode is set after it without them. Then the
// ACL and the other extended attributes, which the system may refuse to a process that could not
// have set them itself; those are left out, as cp --preserve leaves them.
int TakeAttributesOf(int fd, const char* old, int oldFd, const struct stat& info) {
    if (fchown(fd, info.st_uid, info.st_gid) != 0 && errno == EPERM) {
        // The group alone, where the process is in it; else the new file keeps the process's.
        const int groupGiven = fchown(fd, static_cast<uid_t>(-1), info.st_gid);
        static_cast<void>(groupGiven);
    }
    if (fchmod(fd, info.st_mode & 0777) != 0) {
        return errno;
    }
    static char names[XATTR_LIST_MAX];
    static char value[XATTR_SIZE_MAX];
    const ssize_t length =
        oldFd >= 0 ? flistxattr(oldFd, names, sizeof names) : listxattr(old, names, sizeof names);
    for (ssize_t at = 0; length > 0 && at < length;) {
        const char* attribute = names + at;
        at += static_cast<ssize_t>(strlen(attribute)) + 1;
        const ssize_t size = oldFd >= 0 ? fgetxattr(oldFd, attribute, value, sizeof value)
                                        : getxattr(old, attribute, value, sizeof value);
        if (size >= 0) {
            (void)fsetxattr(fd, attribute, value, static_cast<size_t>(size), 0);
        }
    }
    return 0;
}

uint16_t OpenInPlace(StagedOutput& output, const struct stat& info, OutputRefusal& refusal) {
    const bool block = S_ISBLK(info.st_mode);
    // Exclusive: a second copy into the same device, or a mounted one, is refused.
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (block ? O_EXCL : O_TRUNC);
    const int fd = OpenRetryingEintr(output.Name, flags);
    if (fd < 0) {
        if (block && errno == EBUSY) {
            return Refuse(refusal, OutputRefusal::BeingWritten);
        }
        return Failure(output, errno, output.Name);
    }
    output.File.Fd = fd;
    output.File.Device = true;
    output.WorkName[0] = '\0';
    return 0;
}

// The longest name the folder of the name that ends at `base` takes; a folder that cannot be asked
// (it is not there) is taken to hold the common limit.
size_t NameLimitOfFolder(const char* work, size_t base) {
    char folder[FileNameCapacity];
    if (base == 0) {
        folder[0] = '.';
        folder[1] = '\0';
    } else {
        memcpy(folder, work, base);
        folder[base] = '\0';
    }
    errno = 0;
    const long limit = pathconf(folder, _PC_NAME_MAX);
    if (limit > 0) {
        return static_cast<size_t>(limit);
    }
    return errno == 0 ? SIZE_MAX : NAME_MAX;
}

// "~" and eight hex digits of a hash of the whole last part: a cut name stays one name's own.
constexpr size_t CutMarkLength = 9;

void PutCutMark(const char* last, size_t length, char* out) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<uint8_t>(last[i])) * 16777619u;
    }
    static constexpr char Hex[] = "0123456789ABCDEF";
    out[0] = '~';
    for (size_t i = 0; i < 8; ++i) {
        out[1 + i] = Hex[(hash >> (28 - 4 * i)) & 0xF];
    }
}

} // namespace

bool NameWithSuffix(const char* name, std::string_view suffix, char* out, size_t capacity) {
    size_t length = strlen(name);
    if (length + 1 > capacity) {
        return false;
    }
    memmove(out, name, length + 1);
    const char* slash = strrchr(out, '/');
    const size_t base = slash == nullptr ? 0 : static_cast<size_t>(slash - out) + 1;
    const size_t last = length - base;
    const size_t limit = NameLimitOfFolder(out, base);
    // A name that fits its folder but has no room for the suffix behind it is cut, and the mark
    // of the whole name stands in for what was cut: the same name always gives the same name
    // beside it, so a later run finds it again. A name that does not fit at all is left to fail.
    if (last <= limit && last + suffix.size() > limit && limit > suffix.size() + CutMarkLength) {
        size_t keep = limit - suffix.size() - CutMarkLength;
        // Never inside a UTF-8 character, so the name still shows as the user wrote it.
        while (keep > 0 && (static_cast<uint8_t>(out[base + keep]) & 0xC0) == 0x80) {
            --keep;
        }
        char mark[CutMarkLength];
        PutCutMark(out + base, last, mark);
        memcpy(out + base + keep, mark, CutMarkLength);
        length = base + keep + CutMarkLength;
    }
    if (length + suffix.size() + 1 > capacity) {
        return false;
    }
    memcpy(out + length, suffix.data(), suffix.size());
    out[length + suffix.size()] = '\0';
    return true;
}

bool StagedWorkName(const char* name, char* work, size_t capacity) {
    bool dangling = false;
    if (!FinalNameOf(name, work, capacity, dangling)) {
        return false;
    }
    return NameWithSuffix(work, PartSuffix, work, capacity);
}

namespace {

// The names of an output: where it ends and where it is written until then; the output is made
// afresh. Refused when the name is a link to nothing.
uint16_t NamesOf(StagedOutput& output, const char* name, OutputRefusal& refusal) {
    refusal = OutputRefusal::None;
    output = StagedOutput{};
    bool dangling = false;
    if (!FinalNameOf(name, output.Name, sizeof output.Name, dangling)) {
        return dangling ? Refuse(refusal, OutputRefusal::DanglingLink)
                        : Failure(output, errno, name);
    }
    if (!StagedWorkName(name, output.WorkName, sizeof output.WorkName)) {
        return Failure(output, ENAMETOOLONG, name);
    }
    return 0;
}

// The names of an output inside a folder held open: the name is one entry of it, and so is its
// work file; the folder's own limit on names decides where a long one is cut.
uint16_t NamesWithin(StagedOutput& output, const char* name, const FolderHandle& folder,
                     OutputRefusal& refusal) {
    refusal = OutputRefusal::None;
    output = StagedOutput{};
    const size_t length = strlen(name);
    const bool oneName = length > 0 && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 &&
                         strcmp(name, "..") != 0;
    if (!oneName || folder.Fd < 0) {
        return Failure(output, EINVAL, name);
    }
    if (length + PartSuffix.size() + 1 > sizeof output.WorkName) {
        return Failure(output, ENAMETOOLONG, name);
    }
    output.FolderFd = folder.Fd;
    memcpy(output.Name, name, length + 1);
    errno = 0;
    const long limit = fpathconf(folder.Fd, _PC_NAME_MAX);
    size_t keep = length;
    if (limit > 0 && length <= static_cast<size_t>(limit) &&
        length + PartSuffix.size() > static_cast<size_t>(limit) &&
        static_cast<size_t>(limit) > PartSuffix.size() + CutMarkLength) {
        keep = static_cast<size_t>(limit) - PartSuffix.size() - CutMarkLength;
        while (keep > 0 && (static_cast<uint8_t>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        memcpy(output.WorkName, name, keep);
        PutCutMark(name, length, output.WorkName + keep);
        keep += CutMarkLength;
    } else {
        memcpy(output.WorkName, name, length);
    }
    memcpy(output.WorkName + keep, PartSuffix.data(), PartSuffix.size() + 1);
    return 0;
}

// What has the name: following a link where a path is taken as given, never inside a folder,
// where a link is thus no regular file, and refused as such.
bool StatOfName(const StagedOutput& output, struct stat& info) {
    return output.FolderFd >= 0
               ? fstatat(output.FolderFd, output.Name, &info, AT_SYMLINK_NOFOLLOW) == 0
               : stat(output.Name, &info) == 0;
}

bool IsInputOf(const StagedOutput& output, const char* name, const char* input) {
    return output.FolderFd >= 0 ? SameMediumIn(output.FolderFd, name, input)
                                : SameMedium(name, input);
}

} // namespace

uint16_t StagedCheck(StagedOutput& output, const char* name, const OutputRules& rules,
                     OutputRefusal& refusal) {
    const uint16_t named = rules.Within != nullptr
                               ? NamesWithin(output, name, *rules.Within, refusal)
                               : NamesOf(output, name, refusal);
    if (named != 0) {
        return named;
    }
    output.KeepExisting = rules.KeepExisting;
    struct stat info;
    const bool exists = StatOfName(output, info);
    if (!exists && errno != ENOENT) {
        return Failure(output, errno, output.Name);
    }
    for (size_t i = 0; i < rules.InputCount; ++i) {
        const char* input = rules.Inputs[i];
        if (IsInputOf(output, output.Name, input) || IsInputOf(output, output.WorkName, input)) {
            output.Input = input;
            return Refuse(refusal, OutputRefusal::SameAsInput);
        }
    }
    if (exists && S_ISDIR(info.st_mode)) {
        return Refuse(refusal, OutputRefusal::Folder);
    }
    if (exists && rules.KeepExisting) {
        return Refuse(refusal, OutputRefusal::Exists);
    }
    const bool device = exists && (S_ISBLK(info.st_mode) || S_ISCHR(info.st_mode));
    if (exists && !S_ISREG(info.st_mode) && !(device && rules.DevicesInPlace)) {
        return Refuse(refusal, OutputRefusal::SpecialFile);
    }
    if (device) {
        output.WorkName[0] = '\0';
        return 0;
    }
    // A new image is claimed through its work file, an image filled in place (a rescue) through
    // itself, and an image being read (a restore) holds a shared lock on itself.
    if (HeldByAnother(FolderOf(output), output.WorkName, false) ||
        (exists && HeldByAnother(FolderOf(output), output.Name, true))) {
        return Refuse(refusal, OutputRefusal::BeingWritten);
    }
    // A folder in the way is no earlier copy: the create reports it. One that is someone else's
    // is no earlier copy of this user's to finish.
    struct stat part;
    if (fstatat(FolderOf(output), output.WorkName, &part, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(part.st_mode)) {
        if (IsForeign(output, output.WorkName, part)) {
            return Refuse(refusal, OutputRefusal::ForeignFile);
        }
        // No running program holds it (above): what it held is made again whole. Gone already
        // is as good; any other failure leaves it, and the create refuses it.
        if (!rules.RemakeLeftWork ||
            (unlinkat(FolderOf(output), output.WorkName, 0) != 0 && errno != ENOENT)) {
            return Refuse(refusal, OutputRefusal::PartExists);
        }
    }
    return 0;
}

namespace {

// Creates NAME.part new and locked; where `exists`, it stands in for the file `info` describes.
uint16_t CreateWork(StagedOutput& output, bool exists, const struct stat& info,
                    OutputRefusal& refusal) {
    const int folder = FolderOf(output);
    const int fd =
        OpenAtRetryingEintr(folder, output.WorkName,
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        struct stat part;
        const int error = errno;
        if (error == EEXIST &&
            !(fstatat(folder, output.WorkName, &part, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISDIR(part.st_mode))) {
            return Refuse(refusal, OutputRefusal::PartExists);
        }
        // A folder in the work file's place is that file's failure; any other is the name's.
        return Failure(output, error, error == EEXIST ? output.WorkName : output.Name);
    }
    output.File.Fd = fd;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        StagedDiscard(output);
        return error == EWOULDBLOCK ? Refuse(refusal, OutputRefusal::BeingWritten)
                                    : Failure(output, error, nullptr);
    }
    if (exists) {
        // Inside a folder the old file is read through a descriptor: its name is no path.
        const int old =
            output.FolderFd >= 0
                ? OpenAtRetryingEintr(folder, output.Name,
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                : -1;
        const int error = TakeAttributesOf(fd, output.Name, old, info);
        if (old >= 0) {
            close(old);
        }
        if (error != 0) {
            StagedDiscard(output);
            return Failure(output, error, nullptr);
        }
    }
    return 0;
}

// Syncs NAME.part and renames it over the name; the output stays open where `keepOpen` (its lock
// then holds the name), else it is closed. The folder is synced after the rename.
uint16_t CommitWork(StagedOutput& output, bool keepOpen) {
    if (output.File.Fd < 0) {
        output.File.Error = 0;
        return CodeNotOpen;
    }
    const bool staged = output.WorkName[0] != '\0';
    // Until the rename the output stays open: a caller that failed keeps or removes NAME.part.
    uint16_t code = FileSync(output.File);
    if (code != 0) {
        return code;
    }
    // Never over a file that appeared meanwhile, where what exists is kept.
    const unsigned flags = output.KeepExisting ? RENAME_NOREPLACE : 0;
    if (staged &&
        renameat2(FolderOf(output), output.WorkName, FolderOf(output), output.Name, flags) != 0) {
        return Failure(output, errno, output.Name);
    }
    if (staged) {
        output.WorkName[0] = '\0';
    }
    if (!keepOpen) {
        if (close(output.File.Fd) != 0 && errno != EINTR) {
            code = Failure(output, errno, nullptr);
        }
        output.File.Fd = -1;
    }
    if (staged) {
        const int error = SyncFolderOfOutput(output, output.Name);
        if (error != 0 && code == 0) {
            code = Failure(output, error, nullptr);
        }
    }
    return code;
}

} // namespace

uint16_t StagedBegin(StagedOutput& output, const char* name, const OutputRules& rules,
                     OutputRefusal& refusal) {
    const uint16_t checked = StagedCheck(output, name, rules, refusal);
    if (checked != 0) {
        return checked;
    }
    struct stat info;
    const bool exists = StatOfName(output, info);
    if (exists && !S_ISREG(info.st_mode)) {
        return OpenInPlace(output, info, refusal);
    }
    const int flags = output.FolderFd >= 0 ? AT_SYMLINK_NOFOLLOW : 0;
    if (exists && faccessat(FolderOf(output), output.Name, W_OK, flags) != 0) {
        return Failure(output, errno, output.Name);
    }
    return CreateWork(output, exists, info, refusal);
}

uint16_t StagedWriteAt(StagedOutput& output, int64_t offset, const uint8_t* bytes, size_t length,
                       size_t& stored) {
    return FileWriteAt(output.File, offset, bytes, length, stored);
}

uint16_t StagedSync(StagedOutput& output) {
    return FileSync(output.File);
}

uint16_t StagedCommit(StagedOutput& output) {
    return CommitWork(output, false);
}

void StagedKeep(StagedOutput& output) {
    if (output.File.Fd < 0) {
        return;
    }
    (void)SyncDescriptor(output.File.Fd, true);
    close(output.File.Fd);
    output.File.Fd = -1;
    if (output.WorkName[0] != '\0') {
        (void)SyncFolderOfOutput(output, output.WorkName);
    }
}

void StagedDiscard(StagedOutput& output) {
    if (output.File.Fd < 0) {
        return;
    }
    const char* made = output.InPlace               ? (output.Created ? output.Name : nullptr)
                       : output.WorkName[0] != '\0' ? output.WorkName
                                                    : nullptr;
    struct stat opened;
    struct stat named;
    if (made != nullptr && fstat(output.File.Fd, &opened) == 0 &&
        fstatat(FolderOf(output), made, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        unlinkat(FolderOf(output), made, 0);
    }
    close(output.File.Fd);
    output.File.Fd = -1;
}

namespace {

// Opens the name itself; a file that was there is taken only as the regular file of this run's own
// it must be, judged by what was opened, not by what the name held a moment before. -1, with
// `code`, on failure.
int OpenOwnFile(StagedOutput& output, int flags, bool exists, OutputRefusal& refusal,
                uint16_t& code) {
    const int fd = OpenRetryingEintr(output.Name, flags, 0666);
    if (fd < 0) {
        code = Failure(output, errno, output.Name);
        return -1;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
        const int error = errno;
        close(fd);
        code = Failure(output, error, output.Name);
        return -1;
    }
    if (!S_ISREG(opened.st_mode) || (exists && IsForeign(output, output.Name, opened))) {
        close(fd);
        code = Refuse(refusal, S_ISREG(opened.st_mode) ? OutputRefusal::ForeignFile
                                                       : OutputRefusal::SpecialFile);
        return -1;
    }
    return fd;
}

} // namespace

uint16_t InPlaceBegin(StagedOutput& output, const char* name, const OutputRules& rules,
                      OutputRefusal& refusal) {
    const uint16_t named = NamesOf(output, name, refusal);
    if (named != 0) {
        return named;
    }
    for (size_t i = 0; i < rules.InputCount; ++i) {
        if (SameMedium(output.Name, rules.Inputs[i])) {
            output.Input = rules.Inputs[i];
            return Refuse(refusal, OutputRefusal::SameAsInput);
        }
    }
    struct stat info;
    const bool exists = stat(output.Name, &info) == 0;
    if (!exists && errno != ENOENT) {
        return Failure(output, errno, output.Name);
    }
    if (exists && S_ISDIR(info.st_mode)) {
        return Refuse(refusal, OutputRefusal::Folder);
    }
    if (exists && !S_ISREG(info.st_mode)) {
        return Refuse(refusal, OutputRefusal::SpecialFile);
    }
    // The same claims a staged output makes: a new image of this name being written beside it,
    // or the name itself held by a writer or a reader.
    if (HeldByAnother(FolderOf(output), output.WorkName, false) ||
        (exists && HeldByAnother(FolderOf(output), output.Name, true))) {
        return Refuse(refusal, OutputRefusal::BeingWritten);
    }
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (exists ? 0 : O_CREAT | O_EXCL);
    uint16_t code = 0;
    const int fd = OpenOwnFile(output, flags, exists, refusal, code);
    if (fd < 0) {
        return code;
    }
    output.File.Fd = fd;
    output.InPlace = true;
    output.Created = !exists;
    output.WorkName[0] = '\0';
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        StagedDiscard(output);
        return error == EWOULDBLOCK ? Refuse(refusal, OutputRefusal::BeingWritten)
                                    : Failure(output, error, nullptr);
    }
    // A file made here is durable only once its folder is: without that, a rescue reported
    // whole may leave no image after a power cut.
    if (output.Created) {
        const int error = SyncFolderOf(output.Name);
        if (error != 0) {
            StagedDiscard(output);
            return Failure(output, error, nullptr);
        }
    }
    return 0;
}

uint16_t InPlaceSync(StagedOutput& output) {
    return FileSync(output.File, false);
}

uint16_t InPlaceEmpty(StagedOutput& output) {
    while (ftruncate(output.File.Fd, 0) != 0) {
        if (errno != EINTR) {
            return Failure(output, errno, nullptr);
        }
    }
    return 0;
}

uint16_t InPlaceMoveTo(StagedOutput& output, const char* name, bool replace) {
    char final[FileNameCapacity];
    bool dangling = false;
    if (!FinalNameOf(name, final, sizeof final, dangling)) {
        return Failure(output, dangling ? ENOENT : errno, name);
    }
    // Never over a file that appeared meanwhile where none was: the rename is refused instead.
    if (renameat2(AT_FDCWD, output.Name, AT_FDCWD, final, replace ? 0 : RENAME_NOREPLACE) != 0) {
        return Failure(output, errno, name);
    }
    memcpy(output.Name, final, strlen(final) + 1);
    output.Created = false;
    const int error = SyncFolderOf(final);
    return error == 0 ? 0 : Failure(output, error, nullptr);
}

bool NameHeldByAnother(const char* name) {
    return HeldByAnother(AT_FDCWD, name, true);
}

void InPlaceEnd(StagedOutput& output) {
    if (output.File.Fd < 0) {
        return;
    }
    struct stat info;
    if (output.Created && fstat(output.File.Fd, &info) == 0 && info.st_size == 0) {
        StagedDiscard(output);
        return;
    }
    close(output.File.Fd);
    output.File.Fd = -1;
}

uint16_t HeldBegin(HeldOutput& held, const char* name, const OutputRules& rules,
                   OutputRefusal& refusal) {
    held.HeldFd = -1;
    held.Created = false;
    StagedOutput& output = held.Output;
    const uint16_t checked = StagedCheck(output, name, rules, refusal);
    if (checked != 0) {
        return checked;
    }
    memcpy(held.WorkName, output.WorkName, sizeof held.WorkName);
    struct stat info;
    const bool exists = stat(output.Name, &info) == 0;
    if (!exists && errno != ENOENT) {
        return Failure(output, errno, output.Name);
    }
    // A new name is held by an empty file of this run's until the first version: a run killed
    // before it leaves nothing that stands in the next run's way.
    const int flags =
        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (exists ? 0 : O_CREAT | O_EXCL);
    uint16_t code = 0;
    const int fd = OpenOwnFile(output, flags, exists, refusal, code);
    if (fd < 0) {
        return code;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? Refuse(refusal, OutputRefusal::BeingWritten)
                                    : Failure(output, error, output.Name);
    }
    held.HeldFd = fd;
    held.Created = !exists;
    return 0;
}

uint16_t HeldReplace(HeldOutput& held, const uint8_t* bytes, size_t length,
                     OutputRefusal& refusal) {
    refusal = OutputRefusal::None;
    StagedOutput& output = held.Output;
    output.FailedName = nullptr;
    if (output.File.Fd < 0) {
        // Beside the version held: the name is this run's, so no check of it is made again.
        memcpy(output.WorkName, held.WorkName, sizeof output.WorkName);
        struct stat info;
        const bool exists = held.HeldFd >= 0 && fstat(held.HeldFd, &info) == 0;
        const uint16_t created = CreateWork(output, exists, info, refusal);
        if (created != 0) {
            return created;
        }
    }
    size_t stored = 0;
    uint16_t code = FileWriteAt(output.File, 0, bytes, length, stored);
    if (code == 0) {
        code = CommitWork(output, true);
    }
    if (output.WorkName[0] != '\0') {
        // Failed before the rename: the version held stays under the name.
        StagedDiscard(output);
        return code;
    }
    // Renamed: the new version holds the name, whatever became of the folder's sync.
    if (held.HeldFd >= 0) {
        close(held.HeldFd);
    }
    held.HeldFd = output.File.Fd;
    held.Created = false;
    output.File.Fd = -1;
    return code;
}

void HeldEnd(HeldOutput& held) {
    StagedDiscard(held.Output);
    if (held.HeldFd < 0) {
        return;
    }
    struct stat opened;
    struct stat named;
    if (held.Created && fstat(held.HeldFd, &opened) == 0 && opened.st_size == 0 &&
        lstat(held.Output.Name, &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino) {
        unlink(held.Output.Name);
    }
    close(held.HeldFd);
    held.HeldFd = -1;
}
