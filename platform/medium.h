#pragma once
// Whether two names reach one medium, so that no output of a run is ever its drive or one of its
// inputs: the same file through any link, the same block device, or a loop device and the file
// behind it. And the claim a run holds on the medium it copies, so that no copy reads a disk
// another program is writing, and none writes a disk another program reads.

// True when `a` and `b` reach one medium. A name that does not exist yet is the same as another
// only when both name the same entry of the same folder.
bool SameMedium(const char* a, const char* b);
// The same for `name` inside the open folder `folderFd`, never through a link there: an entry of
// a folder that is not there yet is no medium.
bool SameMediumIn(int folderFd, const char* name, const char* other);

// True when the folder that holds (or would hold) `name` is on a file system of the medium
// `drivePath` reaches: its block device, or a loop device over the same file as the drive (the
// drive the file itself, or another loop device over it). An image written there lands on the
// disk being copied.
bool OnFileSystemOf(const char* name, const char* drivePath);

// True when standard output reaches the medium of `name`: the same file however it was opened
// (`>`, `>>`, `1<>`), its device, or a loop device over it.
bool StandardOutputIsMediumOf(const char* name);

// True when some loop device reads and writes the file at `path`: writing it then would change a
// disk that someone may have mounted.
bool BacksALoopDevice(const char* path);

// The most other loop devices over one file that a write through one of them holds.
constexpr int MostOtherLoopDevices = 8;

struct OtherLoopDevices {
    int Fds[MostOtherLoopDevices] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int Count = 0;
};

// For the loop device open as `loopFd`, written by this run: every other loop device over the
// same file, opened exclusively and held until ReleaseOtherLoopDevices, so that none of them is
// mounted, or written by another program, while this one is written. 0, or EBUSY when one of them
// is mounted or held exclusively already (or there are more than MostOtherLoopDevices); nothing
// is held then. 0 at once for any other descriptor.
int HoldOtherLoopDevices(int loopFd, OtherLoopDevices& held);
void ReleaseOtherLoopDevices(OtherLoopDevices& held);

// Who holds a claim that another was refused for.
enum class MediumHolder : unsigned char { None, Reader, Writer };

// A run's claim on a medium: shared among the copies that read it, exclusive for the one that
// writes it. Held through the file the path names (the device node, or the regular file) and,
// for a loop device, the file behind it, so that the device and a loop device over it, or two
// loop devices over one file, are one medium. The kernel gives it up when the process ends,
// however it ends.
struct MediumClaim {
    int Fds[2] = {-1, -1};
    bool Held = false;
};

// Claims the medium behind `path` (a held claim is given up first). An exclusive claim on a
// device of the PC floppy driver is held, where the node allows it, through a descriptor that may
// send the driver commands (floppy_format.h formats through it). True when it is claimed, and
// also when the path cannot be opened to claim it (the drive's own open then says why); false,
// with `holder`, while another program holds a claim this one must not share.
bool ClaimMedium(MediumClaim& claim, const char* path, bool exclusive, MediumHolder& holder);
void ReleaseMedium(MediumClaim& claim);
