// Preloaded into diskqiv: the pread/pwrite (and fsync/fdatasync) calls on one drive path go through
// here, and the attempts on the sectors named by the rules fail with EIO as a bad floppy sector
// would, or (garble) read without an error but not as written, as a sector that did not hold; every
// transfer may also be made to wait, as on a slow drive. The syncs of one output file may fail too,
// as a write-back error reports itself. No allocation, no C++ runtime: it runs inside the program,
// before and under any sanitizer.
#include "fault_environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

enum Op { OpRead, OpWrite, OpSync, OpGarble };

struct Rule {
    Op Kind;
    long Sector;
    long Failures; // -1: always
    long Attempts; // seen so far in this process
    long DelayMs;  // a failing attempt takes this long
    long Passes;   // attempts that succeed before the failures begin
};

// Whether attempt `attempt` (counted from 1) of the rule's sector fails.
bool FailsAt(const Rule& rule, long attempt) {
    const long counted = attempt - rule.Passes;
    return counted > 0 && (rule.Failures < 0 || counted <= rule.Failures);
}

constexpr int MaxRules = 64;
Rule Rules[MaxRules];
int RuleCount = 0;

bool Initialised = false;
bool Armed = false;
bool TargetIsBlock = false;
dev_t TargetDevice = 0; // st_rdev of a block device, st_dev of a file
ino_t TargetInode = 0;
char LogPath[4096] = {};
long DelayMicroseconds = 0;
char SyncFilePath[4096] = {}; // the output whose syncs fail
char SwapInPath[4096] = {};   // moved onto it when one does

using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using SyncFn = int (*)(int);

PreadFn RealPread = nullptr;
PreadFn RealPread64 = nullptr;
PwriteFn RealPwrite = nullptr;
PwriteFn RealPwrite64 = nullptr;
SyncFn RealFsync = nullptr;
SyncFn RealFdatasync = nullptr;

const char* OpName(Op kind) {
    switch (kind) {
    case OpRead:
        return "read";
    case OpWrite:
        return "write";
    case OpGarble:
        return "garble";
    default:
        return "sync";
    }
}

bool ParseOp(const char* text, size_t length, Op* kind) {
    const struct {
        const char* Name;
        Op Kind;
    } names[] = {{"read", OpRead}, {"write", OpWrite}, {"sync", OpSync}, {"garble", OpGarble}};
    for (const auto& name : names) {
        if (strlen(name.Name) == length && strncmp(text, name.Name, length) == 0) {
            *kind = name.Kind;
            return true;
        }
    }
    return false;
}

void ParseRules(const char* text) {
    const char* at = text;
    while (*at != '\0' && RuleCount < MaxRules) {
        const char* colon = strchr(at, ':');
        if (colon == nullptr) {
            return;
        }
        Rule rule = {};
        if (!ParseOp(at, static_cast<size_t>(colon - at), &rule.Kind)) {
            return;
        }
        char* end = nullptr;
        rule.Sector = strtol(colon + 1, &end, 10);
        if (*end != ':') {
            return;
        }
        rule.Failures = strtol(end + 1, &end, 10);
        if (*end == ':') {
            rule.DelayMs = strtol(end + 1, &end, 10);
        }
        if (*end == ':') {
            rule.Passes = strtol(end + 1, &end, 10);
        }
        Rules[RuleCount++] = rule;
        if (*end != ',') {
            return;
        }
        at = end + 1;
    }
}

template <typename Fn> Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void Initialise() {
    if (Initialised) {
        return;
    }
    Initialised = true;
    RealPread = Next<PreadFn>("pread");
    RealPread64 = Next<PreadFn>("pread64");
    RealPwrite = Next<PwriteFn>("pwrite");
    RealPwrite64 = Next<PwriteFn>("pwrite64");
    RealFsync = Next<SyncFn>("fsync");
    RealFdatasync = Next<SyncFn>("fdatasync");

    const char* syncFile = getenv(QIV_FAULT_SYNC_FILE_VARIABLE);
    const char* swapIn = getenv(QIV_FAULT_SWAP_IN_VARIABLE);
    if (syncFile != nullptr && strlen(syncFile) < sizeof SyncFilePath) {
        strcpy(SyncFilePath, syncFile);
    }
    if (swapIn != nullptr && strlen(swapIn) < sizeof SwapInPath) {
        strcpy(SwapInPath, swapIn);
    }

    const char* path = getenv(QIV_FAULT_PATH_VARIABLE);
    const char* rules = getenv(QIV_FAULT_RULES_VARIABLE);
    const char* log = getenv(QIV_FAULT_LOG_VARIABLE);
    const char* delay = getenv(QIV_FAULT_DELAY_VARIABLE);
    struct stat target;
    if (path == nullptr || rules == nullptr || stat(path, &target) != 0) {
        return;
    }
    TargetIsBlock = S_ISBLK(target.st_mode);
    TargetDevice = TargetIsBlock ? target.st_rdev : target.st_dev;
    TargetInode = target.st_ino;
    if (log != nullptr && strlen(log) < sizeof LogPath) {
        strcpy(LogPath, log);
    }
    ParseRules(rules);
    if (delay != nullptr) {
        DelayMicroseconds = strtol(delay, nullptr, 10);
    }
    Armed = RuleCount > 0 || DelayMicroseconds > 0;
}

bool IsTarget(int fd) {
    struct stat info;
    if (!Armed || fstat(fd, &info) != 0) {
        return false;
    }
    if (TargetIsBlock) {
        return S_ISBLK(info.st_mode) && info.st_rdev == TargetDevice;
    }
    return info.st_dev == TargetDevice && info.st_ino == TargetInode;
}

void AppendNumber(char* line, size_t& length, long value) {
    char digits[24];
    int count = 0;
    unsigned long magnitude =
        value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        line[length++] = '-';
    }
    while (count > 0) {
        line[length++] = digits[--count];
    }
}

// One line per attempt, appended with one write, so the lines of every process stay whole.
void Log(Op kind, long sector, bool failed) {
    if (LogPath[0] == '\0') {
        return;
    }
    const int saved = errno;
    char line[64];
    size_t length = 0;
    const char* name = OpName(kind);
    memcpy(line, name, strlen(name));
    length += strlen(name);
    line[length++] = ' ';
    AppendNumber(line, length, sector);
    const char* verdict = failed ? " fail\n" : " pass\n";
    memcpy(line + length, verdict, strlen(verdict));
    length += strlen(verdict);
    const int fd = open(LogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, length) < 0) {
            // Nothing to do: a lost line shows as a missing attempt in the test.
        }
        close(fd);
    }
    errno = saved;
}

// Whether this attempt on `sector` must fail, and how long it takes then; logs it when a rule names
// the sector.
bool ShouldFail(Op kind, long sector, long* delayMs) {
    for (int i = 0; i < RuleCount; ++i) {
        Rule& rule = Rules[i];
        if (rule.Kind != kind || (kind != OpSync && rule.Sector != sector)) {
            continue;
        }
        ++rule.Attempts;
        const bool fail = FailsAt(rule, rule.Attempts);
        Log(kind, kind == OpSync ? 0 : sector, fail);
        *delayMs = fail ? rule.DelayMs : 0;
        return fail;
    }
    return false;
}

// A request of several sectors, as a drive takes a track: it fails whole, as the floppy driver's
// does, when a rule would fail any sector of it now, and that is no attempt of any of them; one
// that goes through is one attempt of each ruled sector in it.
bool ShouldFailRequest(Op kind, long first, long sectors, long* delayMs) {
    for (int i = 0; i < RuleCount; ++i) {
        const Rule& rule = Rules[i];
        if (rule.Kind == kind && rule.Sector >= first && rule.Sector < first + sectors &&
            FailsAt(rule, rule.Attempts + 1)) {
            *delayMs = rule.DelayMs;
            return true;
        }
    }
    for (int i = 0; i < RuleCount; ++i) {
        Rule& rule = Rules[i];
        if (rule.Kind == kind && rule.Sector >= first && rule.Sector < first + sectors) {
            ++rule.Attempts;
            Log(kind, rule.Sector, false);
        }
    }
    return false;
}

// A signal that interrupts the wait cuts it short: the program's handler decides what follows.
void WaitAsASlowDrive() {
    if (DelayMicroseconds <= 0) {
        return;
    }
    const int saved = errno;
    const struct timespec wait = {DelayMicroseconds / 1000000, DelayMicroseconds % 1000000 * 1000};
    nanosleep(&wait, nullptr);
    errno = saved;
}

void Wait(long milliseconds) {
    struct timespec left = {milliseconds / 1000, milliseconds % 1000 * 1000000L};
    while (milliseconds > 0 && nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Both directions: the chosen attempt fails with EIO before the real call is made.
template <class Function, class Buffer>
ssize_t Faulted(Op op, Function real, int fd, Buffer buf, size_t count, off_t offset) {
    // Every 512-byte block the request touches: the sectors of a drive, or the blocks that a
    // batch of an image file's records (516 bytes each) spans.
    const long first = static_cast<long>(offset / 512);
    const long sectors =
        count == 0 ? 1
                   : static_cast<long>((offset + static_cast<off_t>(count) - 1) / 512) - first + 1;
    if (IsTarget(fd)) {
        long delayMs = 0;
        const bool fails = sectors > 1 ? ShouldFailRequest(op, first, sectors, &delayMs)
                                       : ShouldFail(op, first, &delayMs);
        // Logged before the wait: a test that reads the line knows the transfer is still to come.
        WaitAsASlowDrive();
        if (fails) {
            Wait(delayMs);
            errno = EIO;
            return -1;
        }
    }
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, buf, count, offset);
}

// A read that went through, with every garbled sector in it that must read otherwise now turned
// into its bitwise complement; each ruled sector it holds is one attempt of it.
void Garble(int fd, void* buf, ssize_t got, off_t offset) {
    if (got <= 0 || !IsTarget(fd)) {
        return;
    }
    for (int i = 0; i < RuleCount; ++i) {
        Rule& rule = Rules[i];
        const off_t start = static_cast<off_t>(rule.Sector) * 512;
        if (rule.Kind != OpGarble || start < offset || start + 512 > offset + got) {
            continue;
        }
        ++rule.Attempts;
        const bool garbled = FailsAt(rule, rule.Attempts);
        Log(OpGarble, rule.Sector, garbled);
        if (garbled) {
            unsigned char* bytes = static_cast<unsigned char*>(buf) + (start - offset);
            for (int k = 0; k < 512; ++k) {
                bytes[k] = static_cast<unsigned char>(~bytes[k]);
            }
        }
    }
}

// Whether `fd` is the output whose syncs fail: the file at its path now.
bool IsSyncFile(int fd) {
    struct stat named;
    struct stat opened;
    return SyncFilePath[0] != '\0' && stat(SyncFilePath, &named) == 0 && fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

int FaultedSync(SyncFn real, int fd) {
    if (IsSyncFile(fd)) {
        if (SwapInPath[0] != '\0') {
            (void)rename(SwapInPath, SyncFilePath);
        }
        errno = EIO;
        return -1;
    }
    long delayMs = 0;
    if (IsTarget(fd) && ShouldFail(OpSync, 0, &delayMs)) {
        Wait(delayMs);
        errno = EIO;
        return -1;
    }
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd);
}

// Read before main, while the program has one thread: a check of many files reads them on several,
// and the first of those to arrive would otherwise see Initialised set before the real calls were
// found.
__attribute__((constructor)) void InitialiseAtLoad() {
    Initialise();
}

} // namespace

extern "C" {

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    Initialise();
    const ssize_t got = Faulted(OpRead, RealPread, fd, buf, count, offset);
    Garble(fd, buf, got, offset);
    return got;
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    Initialise();
    const ssize_t got =
        Faulted(OpRead, RealPread64 != nullptr ? RealPread64 : RealPread, fd, buf, count, offset);
    Garble(fd, buf, got, offset);
    return got;
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    Initialise();
    return Faulted(OpWrite, RealPwrite, fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    Initialise();
    return Faulted(OpWrite, RealPwrite64 != nullptr ? RealPwrite64 : RealPwrite, fd, buf, count,
                   offset);
}

int fsync(int fd) {
    Initialise();
    return FaultedSync(RealFsync, fd);
}

int fdatasync(int fd) {
    Initialise();
    return FaultedSync(RealFdatasync, fd);
}

} // extern "C"
