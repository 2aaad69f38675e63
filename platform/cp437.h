#pragma once
// The screen's character set: every byte the program writes has a glyph of its own, as on the PC's
// text display, so no byte can reach the terminal as a control or escape sequence.
#include <cstddef>
#include <cstdint>

// Unicode code point of the glyph shown for byte `code`.
uint32_t Cp437Glyph(uint8_t code);

// Writes the UTF-8 form of `code`'s glyph to out (room for 3 bytes); returns the bytes written.
size_t Cp437ToUtf8(uint8_t code, char* out);

// The byte whose glyph is `codePoint`, or 0 when no byte shows it.
uint8_t Cp437FromGlyph(uint32_t codePoint);
