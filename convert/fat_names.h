#pragma once
// The names of a FAT disk's entries as text, one rule for every listing of them: qivtool's files
// and get, and the file listing of an acquisition record.
#include "fat/fat.h"

#include <string>

// Names in UTF-8, as shown and as written into a folder: the long name, else the short one (with
// the case flags applied, for FatNameText). Bytes and characters that nothing prints, the
// backslash and the slash become \xNN (a byte, or a character below U+0080) or \uXXXX (a UTF-16
// unit), so no name can move a terminal, be empty, or reach out of its folder.
std::string FatNameText(const FatEntry& entry);
std::string FatShortText(const FatEntry& entry);
std::string FatLabelText(const FatEntry& entry);
