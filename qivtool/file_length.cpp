/*
 * Takes st_size for everything but a block device, which is asked by ioctl and, if that fails, by
 * a seek to its end that moves the descriptor's offset.
 */
#include "qivtool/file_length.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool MeasureLength(int fd, const struct stat& info, int64_t& length) {
    if (!S_ISBLK(info.st_mode)) {
        length = static_cast<int64_t>(info.st_size);
        return true;
    }
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) {
        length = static_cast<int64_t>(bytes);
        return true;
    }
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) {
        return false;
    }
    length = static_cast<int64_t>(end);
    return true;
}
