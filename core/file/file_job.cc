#include "core/file/file_job.h"

#include "common/log/logging.h"

namespace base::file::internal {

bool RefuseLooperWithoutLoop(base::threading::Looper* looper, const char* what) {
  if (HasEventLoop(looper)) return true;
  HB_LOG_FAULT << what << " refused: looper " << (looper != nullptr ? looper->Name() : "nullptr")
               << " has no event loop for file operations!";
  return false;
}

int StatDescriptor(int fd, uv_stat_t* status) {
  uv_fs_t request{};
  int result = uv_fs_fstat(nullptr, &request, fd, nullptr);
  if (result >= 0) *status = request.statbuf;
  uv_fs_req_cleanup(&request);
  return result;
}

}  // namespace base::file::internal
