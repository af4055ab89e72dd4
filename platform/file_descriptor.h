#ifndef PLATFORM_FILE_DESCRIPTOR_H_
#define PLATFORM_FILE_DESCRIPTOR_H_

#include <string_view>

// Steps on an open file descriptor that several parts of the library take:
// the lock that keeps other exclusive openers out, and a write that does not
// stop short. To open and lock in one step see exclusive_open.h.
//
// Any thread; keeps no state.
namespace platform {

// Takes flock(LOCK_EX|LOCK_NB) on fd, again when a signal interrupts it.
// Answers 0, UV_EBUSY when another descriptor (in any process) holds the
// lock, or libuv's code of another failure; on failure errno stays as the
// kernel set it. The lock lasts until the last descriptor of the open file
// is closed.
int LockExclusive(int fd);

// Writes every byte, continuing after short writes and interrupted calls.
// False (errno set) when a write fails; how much was written then is not
// said.
bool WriteFully(int fd, std::string_view bytes);

}  // namespace platform

#endif  // PLATFORM_FILE_DESCRIPTOR_H_
