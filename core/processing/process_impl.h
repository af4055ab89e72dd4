#ifndef CORE_PROCESSING_PROCESS_IMPL_H_
#define CORE_PROCESSING_PROCESS_IMPL_H_

// One child process on a libuv process handle of the work looper's event
// loop. Internal to the library.
//
// The handle holds the implementation (through its data field) from the
// spawn until libuv has closed it. A spawned child's handle stays open until
// its exit callback, which closes it once the wrapper has let go: libuv
// reaps only through an open handle, so releasing the object early leaves no
// zombie. A failed spawn closes its handle at once.
//
// Thread safety: Start, Kill, Close and token from any thread; the Do*
// steps and the exit callback on the work looper; the notifications on the
// callback looper under the delegate mutex.

#include <uv.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/include/mutex.h"
#include "common/include/support_weak_shared_from_this.h"
#include "common/include/thread_annotations.h"
#include "core/processing/process.h"
#include "core/threading/looper.h"

namespace base::processing {

class ProcessImpl : public base::support_weak_shared_from_this<ProcessImpl> {
 public:
  ProcessImpl(std::unique_ptr<Process::Request> request,
              std::shared_ptr<base::threading::Looper> work_looper,
              std::shared_ptr<base::threading::Looper> callback_looper, Process::Delegate* delegate,
              Process* owner);
  ~ProcessImpl();
  ProcessImpl(const ProcessImpl&) = delete;
  ProcessImpl& operator=(const ProcessImpl&) = delete;

  void Start();
  void Kill();
  // Forgets the delegate (waiting for a call in progress) and lets the
  // handle close: at once, or at the exit of a child that still runs.
  void Close();

  const std::string& token() const { return token_; }
  unsigned int spawn_flags() const { return options_.flags; }
  // The argument vector handed to the spawn, without its closing null.
  std::vector<std::string> spawn_args() const;

 private:
  void DoCreateProcess();
  void DoKillProcess();
  void DoClose();
  static void OnUvExitCb(uv_process_t* handle, int64_t exit_status, int term_signal);
  void OnExit(int64_t exit_status);
  void NotifyCreated(int64_t result);
  void NotifyExited(int64_t exit_status);
  // Runs `step` on the callback looper while this object lives.
  void PostToCallbackLooper(void (ProcessImpl::*step)(int64_t), int64_t value);

  uv_process_options_t options_{};
  // Each argument with its zero byte, then the closing null of options_.args.
  std::vector<std::unique_ptr<char[]>> arg_storage_;
  std::vector<char*> args_;

  // Work looper only.
  uv_process_t* handle_ = nullptr;
  bool running_ = false;        // spawned and not yet exited
  bool close_pending_ = false;  // closed by the wrapper while running

  base::RecursiveMutex delegate_mutex_;
  Process::Delegate* delegate_ HB_GUARDED_BY(delegate_mutex_);

  std::shared_ptr<base::threading::Looper> work_looper_;
  std::shared_ptr<base::threading::Looper> callback_looper_;
  Process* owner_;
  std::string file_;
  std::string token_;
};

namespace internal {

// The call that signals a child, for tests to watch; uv_process_kill by
// default. Answers the previous one.
using ProcessKillFunction = int (*)(uv_process_t* handle, int signum);
ProcessKillFunction SetProcessKillFunctionForTesting(ProcessKillFunction kill);

}  // namespace internal

}  // namespace base::processing

#endif  // CORE_PROCESSING_PROCESS_IMPL_H_
