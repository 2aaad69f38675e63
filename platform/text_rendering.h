#pragma once
// How the console's text becomes the bytes a terminal or a log is sent: the screen's bytes as their
// glyphs, the system's own text as it is with whatever could form a control or escape sequence
// escaped, and colours around the text. Pure: it writes into the buffers it is given and keeps no
// state, so a signal handler may show what it made ready.
#include <cstddef>
#include <cstdint>

// The screen's normal attribute: it stands for the terminal's own colours, and writes no colour
// codes.
constexpr uint8_t NormalAttribute = 0x07;
// Undoes the colours of any other attribute.
constexpr char ColourReset[] = "\x1b[0m";

enum class TextKind : uint8_t {
    Glyphs, // the screen's bytes: each shown as its glyph, except BEL, BS, LF and CR
    Own,    // the system's own text (a path's bytes, its words): UTF-8 as given, but every
            // control, unseen character (platform/unseen_characters) and byte that is no UTF-8
            // as \xNN
};

// The most bytes one byte of text takes when it is shown (a byte that is no character, as \xNN).
constexpr size_t ShownMostPerByte = 4;
// A chunk is rendered from this many bytes of text at most, a character of own text never cut.
constexpr size_t ChunkBytes = 4096;
// The room one chunk needs: its text, one colour setting before it and the reset after it.
constexpr size_t RenderedChunkCapacity = (ChunkBytes + 3) * ShownMostPerByte + 32;

struct RenderedChunk {
    size_t Taken;  // bytes of text rendered
    size_t Length; // bytes put in `out`
};

// Renders text from bytes[0] on (`length` > 0 of them): the first ChunkBytes bytes, and the rest
// of a character of own text that begins among them, in `attribute`'s colours (NormalAttribute:
// none), into `out` (RenderedChunkCapacity bytes). The cursor stands at `column` of a screen of
// `columns` (> 0) before the text and there after it.
RenderedChunk RenderChunk(const uint8_t* bytes, size_t length, TextKind kind, uint8_t attribute,
                          int columns, int& column, char* out);

// Own text as a line of its own: as many whole characters as fit in `capacity` bytes of `out`.
// A line end inside it is shown escaped, as any control byte, so that it stays one line. Returns
// the bytes put in `out`.
size_t RenderOwnText(const uint8_t* text, size_t length, char* out, size_t capacity);

// A log's line as the screen shows it at its end: `cells` of which `own` marks those of own text,
// blanks at its end dropped, then LF. `out` has room for `length` * ShownMostPerByte + 1 bytes.
// Returns the bytes put in `out`.
size_t RenderLogLine(const uint8_t* cells, const bool* own, size_t length, char* out);
