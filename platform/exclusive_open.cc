#include "platform/exclusive_open.h"

#include <uv.h>

#include "platform/file_descriptor.h"

namespace platform {
namespace {

int OpenPlain(const std::string& path, int flags, int mode) {
  uv_fs_t request{};
  int result = uv_fs_open(nullptr, &request, path.c_str(), flags, mode, nullptr);
  uv_fs_req_cleanup(&request);
  return result;
}

void ClosePlain(int fd) {
  uv_fs_t request{};
  uv_fs_close(nullptr, &request, fd, nullptr);
  uv_fs_req_cleanup(&request);
}

int Truncate(int fd) {
  uv_fs_t request{};
  int result = uv_fs_ftruncate(nullptr, &request, fd, 0, nullptr);
  uv_fs_req_cleanup(&request);
  return result < 0 ? result : 0;
}

}  // namespace

int OpenFileExclusive(const std::string& path, int flags, int mode) {
  // Truncation waits for the lock: a refused opener must not empty the file
  // that its holder is working on.
  const bool truncate = (flags & UV_FS_O_TRUNC) != 0;
  int fd = OpenPlain(path, flags & ~UV_FS_O_TRUNC, mode);
  if (fd < 0) return fd;
  int result = LockExclusive(fd);
  if (result == 0 && truncate) result = Truncate(fd);
  if (result == 0) return fd;
  ClosePlain(fd);
  return result;
}

}  // namespace platform
