#pragma once
// The one pair of calls through which every byte of a file or a drive moves, and the loops over
// EINTR that every open and sync of the platform shares. Used inside platform/ only.
#include <cstddef>
#include <cstdint>

// Contract: 0 when the system named no failure, `done` telling how many bytes moved: fewer than
// `length` only where the file or the medium ends (a read) or the system stored no more without
// a reason (a write). Otherwise the errno of the failure, `done` telling what moved before it.
int ReadFully(int fd, int64_t offset, uint8_t* bytes, size_t length, size_t& done);
int WriteFully(int fd, int64_t offset, const uint8_t* bytes, size_t length, size_t& done);

// fsync (all) or fdatasync, over EINTR: 0 or errno.
int SyncDescriptor(int fd, bool all);

// open(2) again while it is interrupted; -1 with errno otherwise.
int OpenRetryingEintr(const char* path, int flags, unsigned mode = 0);
// openat(2) likewise: `path` taken inside the open folder `folder`.
int OpenAtRetryingEintr(int folder, const char* path, int flags, unsigned mode = 0);
