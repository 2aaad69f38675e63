#pragma once
// Runs qivtool with a pseudo-terminal as its controlling terminal and as standard output and
// error, as at a person's terminal, and reads what it wrote through libvterm, colours included.
#include <map>
#include <string>
#include <vector>

namespace qivtest {

struct PtyCell {
    std::string Text;    // UTF-8; empty for a blank cell
    int Foreground = -1; // palette index 0-15, -1 for the terminal's default colour
    bool Bold = false;
};

struct PtyResult {
    int ExitStatus = -1;                     // -1 when ended by a signal or killed at the time-out
    std::string Bytes;                       // everything written to the terminal
    std::vector<std::vector<PtyCell>> Cells; // Rows x Columns once the program ended
    std::string RowText(int row) const;      // row counted from 0, trailing blanks trimmed
};

constexpr int PtyRows = 40;
constexpr int PtyColumns = 160;

// `env` is added to a clean base of PATH, HOME and TERM=xterm-256color; the terminal is PtyRows
// by `columns`.
PtyResult RunQivtoolOnPty(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {},
                          int columns = PtyColumns);

} // namespace qivtest
