/*
 * Drives a libvterm terminal and reads its state back as a Screen. Feed passes bytes to the
 * parser, and answers the terminal produces while parsing leave through OnOutput to the reply
 * callback. Snapshot only reads, so it can be taken between any two feeds. The constructor creates
 * the one handle they share, and the destructor frees it.
 */
#include "harness/vterm_screen.h"

#include <vterm.h>

namespace qivtest {

namespace {

// Picks the sequence length by the size of the code point: U+2588 takes the third branch and
// becomes E2 96 88.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// An attribute libvterm cannot report counts as off. Underline is a number because it has several
// styles; the other attributes passed here are booleans.
bool PenAttributeIsOff(const VTermState* state, VTermAttr attr) {
    VTermValue value{};
    if (!vterm_state_get_penattr(state, attr, &value)) {
        return true;
    }
    return attr == VTERM_ATTR_UNDERLINE ? value.number == 0 : value.boolean == 0;
}

} // namespace

EmulatedTerminal::EmulatedTerminal(std::function<void(const char*, size_t)> reply)
    : vt_(vterm_new(Rows, Columns)), reply_(std::move(reply)) {
    vterm_set_utf8(vt_, 1);
    // libvterm keeps this pointer, so the object must stay at its address; the deleted copy
    // operations ensure that.
    vterm_output_set_callback(vt_, &EmulatedTerminal::OnOutput, this);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen, 1);
}

EmulatedTerminal::~EmulatedTerminal() {
    vterm_free(vt_);
}

void EmulatedTerminal::OnOutput(const char* bytes, size_t length, void* user) {
    auto* self = static_cast<EmulatedTerminal*>(user);
    if (self->reply_) {
        self->reply_(bytes, length);
    }
}

void EmulatedTerminal::Feed(const char* bytes, size_t length) {
    if (length > 0) {
        vterm_input_write(vt_, bytes, length);
    }
}

Screen EmulatedTerminal::Snapshot() const {
    Screen result;
    VTermScreen* screen = vterm_obtain_screen(vt_);
    for (int row = 0; row < Rows; ++row) {
        std::string text;
        for (int column = 0; column < Columns; ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
            if (cell.chars[0] == 0) {
                text += ' ';
            } else {
                for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
                    AppendUtf8(text, cell.chars[i]);
                }
            }
            // A wide character fills two cells: this skips the second, and the loop's own step
            // moves past the first.
            if (cell.width > 1) {
                column += cell.width - 1;
            }
        }
        // Trailing blanks are dropped, so a blank row becomes an empty string.
        const size_t end = text.find_last_not_of(' ');
        text.erase(end == std::string::npos ? 0 : end + 1);
        result.Rows.push_back(std::move(text));
    }
    const VTermState* state = vterm_obtain_state(vt_);
    VTermPos cursor{};
    vterm_state_get_cursorpos(state, &cursor);
    // libvterm counts from 0, Screen from 1: the top left corner is 1, 1.
    result.CursorRow = cursor.row + 1;
    result.CursorColumn = cursor.col + 1;

    bool pen = PenAttributeIsOff(state, VTERM_ATTR_BOLD) &&
               PenAttributeIsOff(state, VTERM_ATTR_BLINK) &&
               PenAttributeIsOff(state, VTERM_ATTR_REVERSE) &&
               PenAttributeIsOff(state, VTERM_ATTR_UNDERLINE);
    VTermValue colour{};
    if (vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &colour)) {
        pen = pen && VTERM_COLOR_IS_DEFAULT_FG(&colour.color);
    }
    if (vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &colour)) {
        pen = pen && VTERM_COLOR_IS_DEFAULT_BG(&colour.color);
    }
    result.PenIsDefault = pen;
    return result;
}

} // namespace qivtest
