#include "qivtool/rescue_map.h"

#include "qivtool/complain.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int64_t SectorBytes = 512;

std::string Hex(int64_t value) {
    char text[32];
    snprintf(text, sizeof text, "0x%08" PRIX64, static_cast<uint64_t>(value));
    return text;
}

std::string LocalTime() {
    const time_t now = time(nullptr);
    struct tm parts;
    char text[64] = "?";
    if (localtime_r(&now, &parts) != nullptr) {
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    }
    return text;
}

const char* PhaseText(RescuePhase phase) {
    switch (phase) {
    case RescuePhase::Copying:
        return "Copying non-tried blocks";
    case RescuePhase::Retrying:
        return "Retrying bad sectors";
    case RescuePhase::Finished:
        return "Finished";
    }
    return "";
}

} // namespace

std::string MapfileText(const std::vector<RescueSector>& sectors, const RescueMapPosition& position,
                        const std::string& commandLine) {
    std::string text = "# Mapfile. Created by qivtool " QIV_VERSION "\n";
    text += "# Command line: " + commandLine + "\n";
    text += "# Current time: " + LocalTime() + "\n";
    text += "# " + std::string(PhaseText(position.Phase)) + "... Pass " +
            std::to_string(position.Pass) + "\n";
    text += "# current_pos  current_status  current_pass\n";
    text += Hex(position.Sector * SectorBytes) + "     " + static_cast<char>(position.Phase) +
            "               " + std::to_string(position.Pass) + "\n";
    text += "#      pos        size  status\n";
    for (size_t first = 0; first < sectors.size();) {
        size_t end = first + 1;
        while (end < sectors.size() && sectors[end] == sectors[first]) {
            ++end;
        }
        text += Hex(static_cast<int64_t>(first) * SectorBytes) + "  " +
                Hex(static_cast<int64_t>(end - first) * SectorBytes) + "  " +
                static_cast<char>(sectors[first]) + "\n";
        first = end;
    }
    return text;
}

bool SaveMapfile(const std::string& name, const std::string& text) {
    const std::string work = name + ".part";
    const int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        ComplainErrno(work.c_str(), errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ComplainErrno(work.c_str(), n < 0 ? errno : ENOSPC);
            close(fd);
            unlink(work.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    const bool synced = fdatasync(fd) == 0;
    const int error = errno;
    if (close(fd) != 0 || !synced) {
        ComplainErrno(work.c_str(), synced ? errno : error);
        unlink(work.c_str());
        return false;
    }
    if (rename(work.c_str(), name.c_str()) != 0) {
        ComplainErrno(name.c_str(), errno);
        unlink(work.c_str());
        return false;
    }
    return true;
}
