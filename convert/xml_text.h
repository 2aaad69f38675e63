#pragma once
// Text made safe for an XML document: whatever the bytes (a name off a hostile disk, a command
// line, a path), what is appended is well-formed UTF-8 that XML 1.0 allows, with markup escaped.
#include <string>
#include <string_view>

// `bytes` as character data or an attribute's value: & < > ' " as entities; a byte that is no
// part of valid UTF-8 as the text \xNN; a character XML 1.0 cannot hold, a control character (C0,
// DEL, C1) and the backslash itself as \xNN (below U+0080) or \uXXXX, so that nothing is lost and
// an escape in the text is never taken for a character of the name.
// A text already escaped so (a name FatNameText gives) keeps its backslashes: `escaped`.
void AppendXmlText(std::string& out, std::string_view bytes, bool escaped = false);
