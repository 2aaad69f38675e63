#pragma once
// "/FD": writes every sector stored in the image file ImageName onto the disk in DriveSelect,
// which must already be formatted to the same size. False when the drive holds no readable disk
// (the no-disk message is on the screen); every other failure ends the program.
bool FileToDisk();
