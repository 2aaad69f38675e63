#pragma once
// "/DF": copies every sector of the disk in DriveSelect into the image file ImageName.
void DiskToFile();
