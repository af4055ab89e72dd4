#ifndef PLATFORM_FILE_SPACE_H_
#define PLATFORM_FILE_SPACE_H_

#include <cstdint>

// Disk space behind a file that is written through a shared mapping. A store
// into a mapped page that has no block on disk raises SIGBUS when the file
// system cannot find one, so every byte that a mapping may write must own
// its block before it is mapped. Growing with ftruncate alone makes no
// blocks; fallocate does, and where a file system lacks it the holes are
// filled with zero bytes written by hand.
//
// Any thread; keeps no state. The caller serialises calls on one descriptor.
namespace platform {

// Makes the file at least `size` bytes long and gives every byte below
// `size` its block: existing bytes keep their contents, new ones read zero.
// 0, or the errno of the failure (ENOSPC on a full file system), in which
// case the file keeps the length it had.
int ReserveFileSpace(int fd, uint64_t size);

}  // namespace platform

#endif  // PLATFORM_FILE_SPACE_H_
