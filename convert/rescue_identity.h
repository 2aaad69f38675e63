#pragma once
// What a rescue makes sure of before it writes a sector: that the image is not on the disk it
// rescues, that the disk's count and geometry are known and agree with the image's header, and
// that the disk in the drive is the one the image holds, not another of its set.
#include "convert/rescue_copy.h"

// The image chosen to fill (ImageUsed) is neither on the disk being rescued nor, as the image a
// NAME.part is to replace, the drive itself.
RescueOutcome ImageApartFromTheDrive(const RescueCopy& copy);

// The count and the track length: from the image it goes on with, from the disk's boot sector
// when that reads and is sane, from the drive's size when that is a floppy format's, or from the
// command line. The drive's sector 0 is read once; the boot sector of an image that holds one
// must be the drive's.
RescueOutcome ChooseGeometry(RescueCopy& copy);

// A rescue never fills one disk's image with another's sectors, not even with a disk of the same
// set: the same boot sector and the same common files, but files and folders of its own, which
// its FATs and folders tell. Where the boot sector gives no FAT layout, the first track stands for
// them.
RescueOutcome SameDiskAsTheImage(RescueCopy& copy, RescueEvents& events);
