/*
 * Wraps descriptor system calls, repeating locks, opens, reads and writes that a signal interrupts
 * and reporting other failures by return value.
 */
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>

namespace platform {

int LockExclusive(int fd) {
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  // A held lock shows as EWOULDBLOCK, which libuv would translate to UV_EAGAIN, so it is mapped by
  // hand.
  return errno == EWOULDBLOCK ? UV_EBUSY : uv_translate_sys_error(errno);
}

bool WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // If write takes 4 of 10 bytes, the next pass sends the other 6.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool SetCloseOnExec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags < 0) return false;
  return (flags & FD_CLOEXEC) != 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  std::string contents;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    contents.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (got < 0) return false;
  // Reached only at end of file, so a failed read never leaves part of a file in text.
  text = std::move(contents);
  return true;
}

}  // namespace platform
