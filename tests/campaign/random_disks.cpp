/*
 * Makes the random inputs of a campaign run and starts the program on them. Contents and command
 * forms are drawn from the Random passed in, so adding, dropping or reordering a draw shifts the
 * ones after it. RandomDisk lays boot fields over RandomSectors, and the arguments from
 * CopyCommand have the form that RunQiv takes.
 */
#include "campaign/random_disks.h"

#include "campaign/disk_model.h"

#include <chrono>

namespace campaign {

std::string RandomSectors(Random& random, int sectors) {
    std::string disk;
    disk.reserve(static_cast<size_t>(sectors) * SectorBytes);
    for (int s = 0; s < sectors; ++s) {
        const int kind = random.Between(0, 9);
        // Kinds 0 to 6 are random bytes, 7 and 8 a single repeated value, 9 a mix of two values.
        if (kind < 7) {
            disk += random.Bytes(SectorBytes);
        } else if (kind < 9) {
            disk +=
                std::string(SectorBytes, static_cast<char>(random.Chance(0.5) ? 0 : random.Byte()));
        } else {
            // A braced list is evaluated left to right, so the order of these two draws is fixed.
            const char values[2] = {static_cast<char>(random.Byte()),
                                    static_cast<char>(random.Byte())};
            for (int i = 0; i < SectorBytes; ++i) {
                disk += values[random.Between(0, 1)];
            }
        }
    }
    return disk;
}

std::string RandomDisk(Random& random, int sectors) {
    std::string disk = RandomSectors(random, sectors);
    // `sectors` must be 1 to 65535: 65536 would be stored as 0, and with no sector there are no
    // bytes to set.
    SetBootFields(disk, SectorBytes, static_cast<uint16_t>(sectors));
    return disk;
}

std::vector<std::string> CopyCommand(Random& random, char letter, const std::string& direction,
                                     const std::string& imageName) {
    std::string drive = std::string("/") + letter;
    std::string copy = direction;
    if (random.Chance(0.5)) {
        for (std::string* text : {&drive, &copy}) {
            for (char& c : *text) {
                // Each capital is lowered on its own draw, so "/DF" can become "/dF"; the slash
                // never changes.
                c = static_cast<char>(c >= 'A' && c <= 'Z' && random.Chance(0.5) ? c - 'A' + 'a'
                                                                                 : c);
            }
        }
    }
    switch (random.Between(0, 2)) {
    case 0:
        return {drive, copy, imageName};
    case 1:
        return {copy, drive, imageName};
    default:
        // The glued form is a single argument, such as "/A/DF".
        return {drive + copy, imageName};
    }
}

qivtest::RunResult RunQiv(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env,
                          const std::string& workDir) {
    qivtest::RunOptions options;
    options.Args = args;
    options.Env = env;
    options.WorkDir = workDir;
    options.Terminal = false;
    // A run that takes longer than a minute counts as hung.
    options.Timeout = std::chrono::milliseconds(60000);
    return qivtest::Run(options);
}

} // namespace campaign
