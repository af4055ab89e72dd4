#ifndef CORE_THREADING_LOOPER_THREAD_IMPL_H_
#define CORE_THREADING_LOOPER_THREAD_IMPL_H_

// A thread that owns a looper, in two forms: a new thread running a libuv
// looper (the looper threads), or the calling thread with its window-driven
// looper (the main looper). Each thread finds its own record through
// Current(); the record is also kept in the thread's thread-local store
// under "base.threading.looper_thread".
//
// Thread safety: the constructors and Current/StoreForCurrentThread act on
// the calling thread; the accessors may be read from any thread once the
// constructor has returned. Destroy a new-thread record from any thread but
// its own (it joins); a calling-thread record on its own thread.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "core/threading/looper_thread.h"
#include "core/threading/message_looper_win.h"
#include "core/threading/thread.h"

namespace base::threading {

class LooperThreadImpl : public LooperThread {
 public:
  static constexpr const char* kRecordKey = "base.threading.looper_thread";

  // Starts a thread named `name` that runs a MessageLooperDefault; returns
  // once it runs. started() is false when the thread could not be started.
  LooperThreadImpl(const std::string& name, bool isolate);
  // The calling thread with its window looper.
  explicit LooperThreadImpl(std::shared_ptr<MessageLooperWin> looper);
  ~LooperThreadImpl() override;

  void* NativeHandle() const override { return native_handle_; }
  void Join() override;
  std::string ThreadId() const override { return thread_id_; }
  std::shared_ptr<Looper> GetLooper() const override { return looper_; }

  bool started() const { return looper_ != nullptr; }
  // The window looper of a calling-thread record, else null.
  MessageLooperWin* window_looper() const { return window_looper_.get(); }

  // The calling thread's record; null on a thread without one.
  static LooperThreadImpl* Current();
  // Stores `record` as the calling thread's record and binds its looper as
  // the thread's current looper. With `owned`, the store destroys it.
  static void StoreForCurrentThread(LooperThreadImpl* record, bool owned);

 private:
  struct StartEvent {
    std::mutex mutex;
    std::condition_variable signalled_cv;
    bool signalled = false;
  };

  void ThreadBody(const std::string& name, bool isolate);

  void* native_handle_ = nullptr;
  std::unique_ptr<StartEvent> start_event_;  // new-thread form only
  std::unique_ptr<Thread> thread_;           // new-thread form only
  std::shared_ptr<Looper> looper_;
  std::shared_ptr<MessageLooperWin> window_looper_;  // calling-thread form only
  std::string thread_id_;
};

}  // namespace base::threading

#endif  // CORE_THREADING_LOOPER_THREAD_IMPL_H_
