#pragma once
// "/DF": copies every sector of the disk in DriveSelect into the image file ImageName. False when
// the drive holds no readable disk (the no-disk message is on the screen); every other failure
// ends the program.
bool DiskToFile();
