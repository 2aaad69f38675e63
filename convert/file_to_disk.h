#pragma once
// "/FD": writes every sector stored in the image file ImageName onto the disk in DriveSelect,
// which must already be formatted to the same size.
void FileToDisk();
