#ifndef PLATFORM_FILE_DESCRIPTOR_H_
#define PLATFORM_FILE_DESCRIPTOR_H_

#include <string>
#include <string_view>

// Steps on file descriptors that several parts of the library take: the lock
// that keeps other exclusive openers out, a write that does not stop short,
// close-on-exec, and a whole-file read. To open and lock in one step see
// exclusive_open.h. Every descriptor the library opens is close-on-exec.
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

// Sets FD_CLOEXEC on fd, for a descriptor that something else opened without
// it. False (errno set) when fd is not open.
bool SetCloseOnExec(int fd);

// Reads the file at path to its end through a close-on-exec descriptor held
// only during the call; for files whose size the system does not report
// (/proc, /sys) as for plain ones. False when it cannot be opened or read;
// `text` is then left as it was.
bool ReadWholeFile(const std::string& path, std::string& text);

}  // namespace platform

#endif  // PLATFORM_FILE_DESCRIPTOR_H_
