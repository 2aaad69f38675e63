#include "qivtool/pending_output.h"

#include "qivtool/complain.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the signal handler removes; a fixed copy, since the handler may not allocate.
char TempPathForSignals[PATH_MAX + 1];
volatile sig_atomic_t TempPathSet = 0;

// Ends as the signal would have ended the program, with the temporary file gone.
extern "C" void RemoveTempAndDie(int number) {
    if (TempPathSet) {
        unlink(TempPathForSignals);
    }
    signal(number, SIG_DFL);
    raise(number);
}

void GuardAgainstSignals(const std::string& tempName) {
    if (tempName.size() > PATH_MAX) {
        return;
    }
    memcpy(TempPathForSignals, tempName.c_str(), tempName.size() + 1);
    TempPathSet = 1;
    struct sigaction action = {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(number, &action, nullptr);
    }
}

void DropSignalGuard() {
    TempPathSet = 0;
}

std::string DirectoryOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : name.substr(0, slash);
}

mode_t CreationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool SyncDirectory(const std::string& directory) {
    const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int result;
    while ((result = fsync(fd)) != 0 && errno == EINTR) {
    }
    const int error = errno;
    close(fd);
    errno = error;
    return result == 0;
}

} // namespace

bool BeginPendingOutput(const char* finalName, PendingOutput& output) {
    output = PendingOutput{};
    output.FinalName = finalName;
    struct stat existing;
    const bool replacing = stat(finalName, &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode)) {
        // Renaming over a device or a directory would replace it, not write to it.
        Complain(finalName, "exists and is not a regular file");
        return false;
    }
    const std::string directory = DirectoryOf(output.FinalName);
    std::string pattern = directory + "/.qivtool-XXXXXX";
    output.Fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (output.Fd < 0) {
        ComplainErrno(finalName, errno);
        return false;
    }
    output.TempName = pattern;
    GuardAgainstSignals(output.TempName);
    if (replacing) {
        // The new file stands in for the old one: its owner and group where the system lets us
        // (as root), first, since a change of owner may clear mode bits.
        if (fchown(output.Fd, existing.st_uid, existing.st_gid) != 0 && errno != EPERM) {
            ComplainErrno(finalName, errno);
            AbandonPendingOutput(output);
            return false;
        }
    }
    const mode_t mode = replacing ? (existing.st_mode & 0777) : CreationMode();
    if (fchmod(output.Fd, mode) != 0) {
        ComplainErrno(finalName, errno);
        AbandonPendingOutput(output);
        return false;
    }
    return true;
}

bool WritePendingOutput(PendingOutput& output, const uint8_t* bytes, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(output.Fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ComplainErrno(output.FinalName.c_str(), n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CommitPendingOutput(PendingOutput& output) {
    const char* name = output.FinalName.c_str();
    int result;
    while ((result = fsync(output.Fd)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        ComplainErrno(name, errno);
        AbandonPendingOutput(output);
        return false;
    }
    result = close(output.Fd);
    output.Fd = -1;
    if (result != 0 && errno != EINTR) {
        ComplainErrno(name, errno);
        AbandonPendingOutput(output);
        return false;
    }
    if (rename(output.TempName.c_str(), name) != 0) {
        ComplainErrno(name, errno);
        AbandonPendingOutput(output);
        return false;
    }
    DropSignalGuard();
    output.TempName.clear();
    if (!SyncDirectory(DirectoryOf(output.FinalName))) {
        ComplainErrno(DirectoryOf(output.FinalName).c_str(), errno);
        return false;
    }
    return true;
}

void AbandonPendingOutput(PendingOutput& output) {
    if (output.Fd >= 0) {
        close(output.Fd);
        output.Fd = -1;
    }
    if (!output.TempName.empty()) {
        unlink(output.TempName.c_str());
        output.TempName.clear();
    }
    DropSignalGuard();
}
