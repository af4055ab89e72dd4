#include "core/processing/process_impl.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <utility>

#include "common/log/logging.h"
#include "common/utils/crypto_util.h"
#include "core/threading/event_loop.h"
#include "core/threading/uv_handle.h"

namespace base::processing {
namespace {

std::atomic<internal::ProcessKillFunction> kill_function{&uv_process_kill};

// The shell's convention, so that a killed or crashed child does not look
// like a clean exit.
constexpr int64_t kSignalExitBase = 128;

}  // namespace

namespace internal {

ProcessKillFunction SetProcessKillFunctionForTesting(ProcessKillFunction kill) {
  return kill_function.exchange(kill != nullptr ? kill : &uv_process_kill);
}

}  // namespace internal

ProcessImpl::ProcessImpl(std::unique_ptr<Process::Request> request,
                         std::shared_ptr<base::threading::Looper> work_looper,
                         std::shared_ptr<base::threading::Looper> callback_looper,
                         Process::Delegate* delegate, Process* owner)
    : delegate_(delegate),
      work_looper_(std::move(work_looper)),
      callback_looper_(std::move(callback_looper)),
      owner_(owner),
      token_(util::crypto::RandomBytes(12)) {
  Process::Request consumed = request ? std::move(*request) : Process::Request();
  request.reset();
  file_ = consumed.file;
  if (consumed.args.empty()) consumed.args.push_back(file_);
  for (const std::string& arg : consumed.args) {
    auto copy = std::make_unique<char[]>(arg.size() + 1);
    std::memcpy(copy.get(), arg.c_str(), arg.size() + 1);
    args_.push_back(copy.get());
    arg_storage_.push_back(std::move(copy));
  }
  args_.push_back(nullptr);
  options_.exit_cb = &ProcessImpl::OnUvExitCb;
  options_.file = file_.c_str();
  options_.args = args_.data();
  options_.stdio_count = 0;  // the child's 0, 1 and 2 are the null device
  if (consumed.detached) options_.flags |= UV_PROCESS_DETACHED;
  if (consumed.windows_hide) options_.flags |= UV_PROCESS_WINDOWS_HIDE;
}

ProcessImpl::~ProcessImpl() = default;

std::vector<std::string> ProcessImpl::spawn_args() const {
  std::vector<std::string> out;
  for (const char* arg : args_) {
    if (arg != nullptr) out.emplace_back(arg);
  }
  return out;
}

void ProcessImpl::Start() {
  if (!work_looper_) return;
  work_looper_->RunOrPost([self = shared_from_this()] { self->DoCreateProcess(); });
}

void ProcessImpl::Kill() {
  if (!work_looper_) return;
  work_looper_->RunOrPost([self = shared_from_this()] { self->DoKillProcess(); });
}

void ProcessImpl::Close() {
  {
    base::MutexLock lock(delegate_mutex_);
    delegate_ = nullptr;
  }
  if (!work_looper_) return;
  work_looper_->RunOrPost([self = shared_from_this()] { self->DoClose(); });
}

void ProcessImpl::DoCreateProcess() {
  uv_loop_t* loop = base::threading::EventLoopOf(work_looper_);
  int result = UV_EINVAL;
  if (loop != nullptr) {
    handle_ = base::threading::NewUvHandle<uv_process_t>(loop, shared_from_this());
    result = uv_spawn(loop, handle_, &options_);
  }
  if (result != 0) {
    HB_LOG_WARNING << "create process error:" << base::threading::UvErrorName(result);
    // libuv leaves a failed handle initialised, holding no live child.
    if (handle_ != nullptr) base::threading::CloseUvHandle(base::threading::AsUvHandle(handle_));
    handle_ = nullptr;
  } else {
    running_ = true;
  }
  PostToCallbackLooper(&ProcessImpl::NotifyCreated, result);
}

void ProcessImpl::DoKillProcess() {
  // After the exit the pid may be another process's, and after a failed
  // spawn it is 0, which kill() takes for our whole process group.
  if (handle_ == nullptr || !running_) {
    HB_LOG_WARNING << "kill process:" << base::threading::UvErrorName(UV_ESRCH);
    return;
  }
  const int result = kill_function.load()(handle_, SIGKILL);
  if (result != 0) {
    HB_LOG_WARNING << "kill process:" << base::threading::UvErrorName(result);
  }
}

void ProcessImpl::DoClose() {
  if (handle_ == nullptr) return;
  if (running_) {
    close_pending_ = true;  // the exit callback closes it
    return;
  }
  base::threading::CloseUvHandle(base::threading::AsUvHandle(handle_));
  handle_ = nullptr;
}

void ProcessImpl::OnUvExitCb(uv_process_t* handle, int64_t exit_status, int term_signal) {
  auto* self = base::threading::UvHandleOwner<ProcessImpl>(base::threading::AsUvHandle(handle));
  if (self == nullptr) return;
  self->OnExit(term_signal != 0 ? kSignalExitBase + term_signal : exit_status);
}

void ProcessImpl::OnExit(int64_t exit_status) {
  running_ = false;
  PostToCallbackLooper(&ProcessImpl::NotifyExited, exit_status);
  if (close_pending_) {
    close_pending_ = false;
    // May release the last reference to this object: nothing after it.
    uv_process_t* handle = std::exchange(handle_, nullptr);
    base::threading::CloseUvHandle(base::threading::AsUvHandle(handle));
  }
}

void ProcessImpl::PostToCallbackLooper(void (ProcessImpl::*step)(int64_t), int64_t value) {
  if (!callback_looper_) return;
  callback_looper_->RunOrPost(
      [weak = this->std::enable_shared_from_this<ProcessImpl>::weak_from_this(), step, value] {
        if (std::shared_ptr<ProcessImpl> self = weak.lock()) ((*self).*step)(value);
      });
}

void ProcessImpl::NotifyCreated(int64_t result) {
  base::MutexLock lock(delegate_mutex_);
  if (delegate_ != nullptr) delegate_->OnCreated(owner_, static_cast<int>(result));
}

void ProcessImpl::NotifyExited(int64_t exit_status) {
  base::MutexLock lock(delegate_mutex_);
  if (delegate_ != nullptr) delegate_->OnExited(owner_, exit_status);
}

}  // namespace base::processing
