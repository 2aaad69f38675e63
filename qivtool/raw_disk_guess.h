#pragma once
// A raw disk image given where a QIV image belongs: a common slip, told apart by the file's first
// 512 bytes, which in a raw disk are a FAT boot sector and in a QIV image are the header record.
#include "qivtool/image_source.h"

#include <string>

// True when the file is a whole number of 512-byte sectors, begins with a FAT boot sector (a jump
// or the 55 AA signature, 512 bytes per sector, a FAT media descriptor), and its "header count"
// does not fit its length.
bool LooksLikeRawDisk(const ImageSource& image);

// Says so on standard error and names `qivtool pack`; the reason said.
std::string ComplainRawDisk(const ImageSource& image);
