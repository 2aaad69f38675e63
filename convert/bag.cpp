// The texts of a BagIt bag's tag files, and a manifest read back (bag.h).
#include "convert/bag.h"

#include <cstdio>

namespace {

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// %0D, %0A and %25 back to CR, LF and '%', in either case; any other '%' stays as it is.
std::string DecodedPath(std::string_view path) {
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            const std::string code = {Lower(path[i + 1]), Lower(path[i + 2])};
            const char decoded = code == "0d" ? '\r' : code == "0a" ? '\n' : code == "25" ? '%' : 0;
            if (decoded != 0) {
                out += decoded;
                i += 2;
                continue;
            }
        }
        out += path[i];
    }
    return out;
}

// sha256sum's own escaping of a name with a backslash or a line end in it, on a line that begins
// with a backslash: "\\", "\n" and "\r" back to the byte. False for any other backslash.
bool UnescapedPath(std::string_view path, std::string& out) {
    out.clear();
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '\\') {
            out += path[i];
            continue;
        }
        const char next = i + 1 < path.size() ? path[i + 1] : '\0';
        if (next != '\\' && next != 'n' && next != 'r') {
            return false;
        }
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
        ++i;
    }
    return true;
}

bool Fail(ManifestReading& reading, size_t line, const char* problem) {
    reading.BadLine = line;
    reading.Problem = problem;
    return false;
}

} // namespace

std::string BagitText() {
    return "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n";
}

std::string BagInfoText(const BagInfo& info) {
    struct tm parts;
    char date[16] = "";
    if (gmtime_r(&info.BaggingDate, &parts) != nullptr) {
        strftime(date, sizeof date, "%Y-%m-%d", &parts);
    }
    std::string text = "Bagging-Date: ";
    text += date;
    text += "\nPayload-Oxum: " + std::to_string(info.PayloadBytes) + "." +
            std::to_string(info.PayloadFiles) + "\n";
    // A label's value is one line: a line end in it would begin another label.
    std::string agent;
    for (char c : info.SoftwareAgent) {
        agent += c == '\n' || c == '\r' ? ' ' : c;
    }
    text += "Bag-Software-Agent: " + agent + "\n";
    return text;
}

std::string BagEncodedPath(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '%') {
            out += "%25";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

std::string ManifestText(const std::vector<ManifestEntry>& entries) {
    std::string text;
    for (const ManifestEntry& entry : entries) {
        text += entry.Digest + "  " + BagEncodedPath(entry.Path) + "\n";
    }
    return text;
}

bool ReadManifest(std::string_view text, size_t digestLength, ManifestReading& reading) {
    reading = ManifestReading{};
    size_t number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.find_first_not_of(" \t") == std::string_view::npos) {
            continue;
        }
        // sha256sum marks a line whose name it escaped with a backslash before the digest;
        // BagIt's lines never begin with one (they percent-encode instead).
        const bool escaped = line.front() == '\\';
        if (escaped) {
            line.remove_prefix(1);
        }
        size_t digits = 0;
        while (digits < line.size() && IsHex(line[digits])) {
            ++digits;
        }
        if (digits != digestLength) {
            return Fail(reading, number, "its digest is not one of the length the manifest takes");
        }
        size_t at = digits;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
            ++at;
        }
        if (at == digits) {
            return Fail(reading, number, "no blank between its digest and its path");
        }
        if (at < line.size() && line[at] == '*') {
            ++at;
        }
        if (at == line.size()) {
            return Fail(reading, number, "no path after its digest");
        }
        ManifestEntry entry;
        for (size_t i = 0; i < digits; ++i) {
            entry.Digest += Lower(line[i]);
        }
        if (!escaped) {
            entry.Path = DecodedPath(line.substr(at));
        } else if (!UnescapedPath(line.substr(at), entry.Path)) {
            return Fail(reading, number,
                        "a backslash in its path that sha256sum's escaping does "
                        "not give");
        }
        reading.Entries.push_back(entry);
    }
    return true;
}
