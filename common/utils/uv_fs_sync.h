#ifndef COMMON_UTILS_UV_FS_SYNC_H_
#define COMMON_UTILS_UV_FS_SYNC_H_

#include <uv.h>

#include <string>

// Synchronous libuv file-system requests: no loop, no callback, the request is
// cleaned up before the call returns. Internal to the file helpers; any
// thread.
namespace util::file::internal {

// Runs call(&request), a uv_fs_* call with a null loop and callback, and
// cleans the request up; returns libuv's result.
template <typename Call>
int RunFs(Call&& call) {
  uv_fs_t request{};
  int result = call(&request);
  uv_fs_req_cleanup(&request);
  return result;
}

// stat / lstat into *status; 0 or a negative code.
int StatPath(const std::string& path, uv_stat_t* status);
int LStatPath(const std::string& path, uv_stat_t* status);

// A directory entry's type, from lstat of path when the file system did not
// report one; a link stays a link (lstat never follows it).
uv_dirent_type_t ResolveEntryType(const std::string& path, uv_dirent_type_t reported);

}  // namespace util::file::internal

#endif  // COMMON_UTILS_UV_FS_SYNC_H_
