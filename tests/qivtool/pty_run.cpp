/*
 * Starts qivtool on a new pseudo-terminal, gathers its output until the terminal closes, and turns
 * that output into a grid of screen cells. The run builds arguments and environment before the
 * fork, so the child only has to wire up its descriptors and exec. The parent then drains the
 * master side, reaps the child and replays the collected bytes through libvterm. The raw bytes
 * keep each redraw of a line, while the cells show only the final screen.
 */
#include "pty_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

namespace qivtest {

namespace {

// Encodes by the size of the code point: U+2588 takes the last branch and becomes E2 96 88.
std::string Utf8Of(uint32_t code) {
    std::string text;
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text;
}

std::vector<std::vector<PtyCell>> Render(const std::string& bytes, int columns) {
    VTerm* vt = vterm_new(PtyRows, columns);
    // Must come before the write, or multi-byte characters would be taken byte by byte.
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    std::vector<std::vector<PtyCell>> cells(PtyRows,
                                            std::vector<PtyCell>(static_cast<size_t>(columns)));
    for (int row = 0; row < PtyRows; ++row) {
        for (int column = 0; column < columns; ++column) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
            PtyCell& out = cells[static_cast<size_t>(row)][static_cast<size_t>(column)];
            // A cell can hold a base character with combining marks; a zero ends the list early.
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                out.Text += Utf8Of(cell.chars[i]);
            }
            out.Bold = cell.attrs.bold != 0;
            // A default or direct RGB foreground leaves the field at -1.
            if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
                out.Foreground = cell.fg.indexed.idx;
            }
        }
    }
    vterm_free(vt);
    return cells;
}

} // namespace

std::string PtyResult::RowText(int row) const {
    std::string text;
    for (const PtyCell& cell : Cells.at(static_cast<size_t>(row))) {
        // Blank cells become spaces so that text after a gap keeps its column.
        text += cell.Text.empty() ? " " : cell.Text;
    }
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

PtyResult RunQivtoolOnPty(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, int columns) {
    int master = -1;
    int slave = -1;
    struct winsize size = {};
    size.ws_row = PtyRows;
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty failed");
    }
    std::vector<std::string> argvStrings = {QIVTOOL_BINARY};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvStrings) {
        // These pointers reach into argvStrings, which must not change from here until the exec.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::map<std::string, std::string> environment = {
        {"PATH", "/usr/bin:/bin"}, {"HOME", "/"}, {"TERM", "xterm-256color"}};
    for (const auto& [name, value] : env) {
        // Assignment lets the caller's value replace a base one, such as TERM.
        environment[name] = value;
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment) {
        envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Only a session leader can take a controlling terminal, so this precedes TIOCSCTTY.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        close(slave);
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve fails; the caller then sees exit status 127.
        _exit(127);
    }
    // While the parent held the slave open, the master would never report the hangup that ends the
    // loop.
    close(slave);
    PtyResult result;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        struct pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, 100) < 0 && errno != EINTR) {
            break;
        }
        char buffer[4096];
        const ssize_t n =
            (fd.revents & (POLLIN | POLLHUP)) ? read(master, buffer, sizeof buffer) : 0;
        if (n > 0) {
            result.Bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // The slave side closed with the program's end: EIO (or EOF) on the master.
        if ((fd.revents & (POLLIN | POLLHUP)) != 0 && n <= 0) {
            break;
        }
        if (std::chrono::steady_clock::now() > limit) {
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(master);
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Cells = Render(result.Bytes, columns);
    return result;
}

} // namespace qivtest
