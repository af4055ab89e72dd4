#include "common/utils/uv_fs_sync.h"

#include <sys/stat.h>

namespace util::file::internal {
namespace {

using StatCall = int (*)(uv_loop_t*, uv_fs_t*, const char*, uv_fs_cb);

int RunStat(StatCall stat_call, const std::string& path, uv_stat_t* status) {
  uv_fs_t request{};
  int result = stat_call(nullptr, &request, path.c_str(), nullptr);
  if (result >= 0) *status = request.statbuf;
  uv_fs_req_cleanup(&request);
  return result;
}

}  // namespace

int StatPath(const std::string& path, uv_stat_t* status) {
  return RunStat(uv_fs_stat, path, status);
}

int LStatPath(const std::string& path, uv_stat_t* status) {
  return RunStat(uv_fs_lstat, path, status);
}

uv_dirent_type_t ResolveEntryType(const std::string& path, uv_dirent_type_t reported) {
  if (reported != UV_DIRENT_UNKNOWN) return reported;
  uv_stat_t status;
  if (LStatPath(path, &status) < 0) return UV_DIRENT_UNKNOWN;
  if (S_ISREG(status.st_mode)) return UV_DIRENT_FILE;
  if (S_ISDIR(status.st_mode)) return UV_DIRENT_DIR;
  if (S_ISLNK(status.st_mode)) return UV_DIRENT_LINK;
  return UV_DIRENT_UNKNOWN;
}

}  // namespace util::file::internal
