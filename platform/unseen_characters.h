#pragma once
// Characters that print nothing yet change what a terminal shows around them: the bidirectional
// controls, which reorder the text that follows ("invoice", U+202E, "txt.exe" reads as
// "invoiceexe.txt"), the zero-width characters and word joiners, the byte order mark, and the line
// and paragraph separators. Every line that shows a name's text as it is shows these escaped, as
// it shows a control byte.
#include <cstdint>

// True for U+061C, U+200B to U+200F, U+2028 to U+202E, U+2060 to U+206F and U+FEFF.
bool IsUnseenCharacter(uint32_t codePoint);
