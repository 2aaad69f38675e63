#pragma once
// A raw disk image where a QIV image belongs: a common slip, told apart by the file's first 512
// bytes, which in a raw disk are a FAT boot sector and in a QIV image are the header record. Pure
// functions of those bytes and the file's length, and the look into a file that asks them.
#include <cstdint>

// True when the file is a whole number of 512-byte sectors, begins with a FAT boot sector (a jump
// or the 55 AA signature, 512 bytes per sector, a FAT media descriptor), and its "header count"
// (its first four bytes) does not fit its length.
bool LooksLikeRawDisk(int64_t length, const uint8_t (&first)[512]);

// A file of `length` bytes that begins with `first` is a raw disk image rather than a QIV image:
// one that looks like a FAT disk, as above, or any whole number of sectors whose first bytes are
// no disk's sector count (an ext2 disk, say, whose first bytes are zeros). Bytes behind the last
// record are an image's still, as every command takes them (old transfers padded files): the
// count alone tells. Every command that takes a drive or an image by one name tells them so.
bool IsRawDiskStart(int64_t length, const uint8_t (&first)[512]);

// True when the file `name` is a QIV image by what it holds, not only by what it is not: not a raw
// disk's start, a header count a disk has (1 to 65535) in `count`, and record 1 behind its right
// checksum or a rescue's placeholder, or the file exactly as long as that count needs.
bool IsQivImageFile(const char* name, int32_t& count);
