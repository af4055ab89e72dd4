#include "core/net/download_tmp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uv.h>

#include "common/log/logging.h"
#include "common/utils/file_util.h"
#include "core/net/download_names.h"
#include "core/threading/event_loop.h"

namespace base::net {
namespace {

constexpr int kOpenFlags = UV_FS_O_RDWR | UV_FS_O_CREAT | UV_FS_O_APPEND | UV_FS_O_FILEMAP |
                           UV_FS_O_NOFOLLOW | util::file::kFsOpenExclusiveLock;

// 0 for a regular file of this user with one link, else why not.
int CheckOpened(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return uv_translate_sys_error(errno);
  if (!S_ISREG(st.st_mode)) return UV_EFTYPE;
  if (st.st_uid != geteuid() || st.st_nlink != 1) return UV_EPERM;
  return 0;
}

}  // namespace

DownloadTmpFile OpenDownloadTmpFile(const std::string& dir, const std::string& stem) {
  for (int n = 0; n < kDownloadNameCandidates; ++n) {
    std::string path = NumberedPath(dir, stem, "tmp", n);
    int fd = util::file::OpenFile(path, kOpenFlags, 0600);
    int error = fd < 0 ? fd : CheckOpened(fd);
    int lock_fd = -1;
    if (error == 0) {
      lock_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (lock_fd < 0) error = uv_translate_sys_error(errno);
    }
    if (error == 0) return DownloadTmpFile{fd, lock_fd, path};
    if (fd >= 0) util::file::CloseFile(fd);
    HB_LOG(3) << "open tmp[" << path << "] error:" << base::threading::UvErrorName(error);
  }
  return DownloadTmpFile{};
}

void ReleaseDownloadTmpLock(DownloadTmpFile& file) {
  if (file.lock_fd >= 0) close(file.lock_fd);
  file.lock_fd = -1;
}

}  // namespace base::net
