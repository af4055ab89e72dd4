#include "core/file/file_job.h"

#include "common/log/logging.h"
#include "core/threading/looper_thread.h"
#include "core/threading/message_looper_default.h"

namespace base::file::internal {

std::string UvErrorName(int code) {
  // The _r forms: the plain ones leak a string for codes libuv does not know.
  char name[64] = {};
  const char* text = uv_err_name_r(code, name, sizeof(name));
  return text != nullptr && text[0] != '\0' ? std::string(text) : std::string("nullptr");
}

std::string UvErrorText(int code) {
  char text[256] = {};
  const char* result = uv_strerror_r(code, text, sizeof(text));
  return result != nullptr && result[0] != '\0' ? std::string(result) : std::string("nullptr");
}

std::string UvErrorMessage(int code) { return UvErrorName(code) + "(" + UvErrorText(code) + ")"; }

bool HasEventLoop(base::threading::Looper* looper) {
  return dynamic_cast<base::threading::MessageLooperDefault*>(looper) != nullptr;
}

bool RefuseLooperWithoutLoop(base::threading::Looper* looper, const char* what) {
  if (HasEventLoop(looper)) return true;
  HB_LOG_FAULT << what << " refused: looper "
               << (looper != nullptr ? looper->Name() : "nullptr")
               << " has no event loop for file operations!";
  return false;
}

uv_loop_t* CurrentEventLoop() {
  // The one place the jobs ask which looper runs the calling thread.
  std::shared_ptr<base::threading::Looper> current = base::threading::LooperThread::CurrentLooper();
  if (!HasEventLoop(current.get())) return nullptr;
  return static_cast<uv_loop_t*>(current->NativeHandle());
}

int StatDescriptor(int fd, uv_stat_t* status) {
  uv_fs_t request{};
  int result = uv_fs_fstat(nullptr, &request, fd, nullptr);
  if (result >= 0) *status = request.statbuf;
  uv_fs_req_cleanup(&request);
  return result;
}

}  // namespace base::file::internal
