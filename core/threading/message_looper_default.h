#ifndef CORE_THREADING_MESSAGE_LOOPER_DEFAULT_H_
#define CORE_THREADING_MESSAGE_LOOPER_DEFAULT_H_

// The looper of a looper thread: the shared queue driven by one libuv event
// loop, which is also what NativeHandle hands out, so sockets, timers and
// file operations started on the thread share it with the queued messages.
//
// Wake-ups: every pass answers when the next message is due, and the pass's
// caller arms a one-shot timer for a future time, or an idle handle when
// something is due already. The idle callback runs further passes while
// tasks keep coming due (a chain of self-posts), at most
// kMaxPassesPerIteration of them, and none once kMaxIdleSliceNs have gone,
// before the loop polls for I/O again; a self-posted task never waits for a
// timer tick. An idle pass takes the thread's last clock reading, by which
// its front message was found due, as its time instead of a fresh one (the
// rest waits for the next pass). WakeUp is left for posts
// made outside a pass: from another thread it is uv_async_send (several
// sends collapse into one pass), from the loop's own callbacks it arms the
// timer or the idle handle directly.
//
// Thread safety: as Looper. The libuv handles are touched only on the
// looper's thread; other threads only ever reach uv_async_send, and never
// once the loop has begun to close.

#include <uv.h>

#include <atomic>
#include <cstdint>

#include "common/include/base_export.h"
#include "core/threading/message_looper_impl.h"
#include "core/threading/uv_handle.h"

namespace base::threading {

class HB_EXPORT MessageLooperDefault : public MessageLooperImpl {
 public:
  MessageLooperDefault(const char* name, bool isolate);
  ~MessageLooperDefault() override;

  // The uv_loop_t*. Not to be used once Run has returned.
  void* NativeHandle() override { return &loop_; }
  // One pass, then the timer or the idle handle for the message it left.
  void RunDueMessages() override;

  // Passes of RunDueMessages in one loop iteration, at most, and the time
  // after which the idle callback starts no further pass.
  static constexpr int kMaxPassesPerIteration = 64;
  static constexpr int64_t kMaxIdleSliceNs = 1000000;

 protected:
  void RunLoop() override;
  void StopLoop() override;
  void CloseLoop() override;
  void WakeUp(int64_t due) override;

 private:
  static void OnTimer(uv_timer_t* timer);
  static void OnIdle(uv_idle_t* idle);
  static void OnAsync(uv_async_t* async);
  static void CloseLeftoverHandle(uv_handle_t* handle, void* looper);

  // The idle handle when `due` has come (an active idle handle is what
  // asks for another pass), else the timer.
  void ArmOwnWakeUp(int64_t due);
  void WakeFromOtherThread();
  bool IsOwnHandle(const uv_handle_t* handle) const;

  uv_loop_t loop_;
  uv_timer_t timer_;
  uv_idle_t idle_;
  uv_async_t async_;
  UvHandleRegistry handles_;  // loop_.data
  bool loop_ready_ = false;
  bool loop_closed_ = false;  // looper thread only
  bool in_pass_ = false;      // looper thread only: a pass runs and arms when it ends
  bool idle_pass_ = false;    // looper thread only: the pass the idle callback asked for

  // An async send is outstanding; cleared by the async callback.
  std::atomic<bool> wake_pending_{false};
  // CloseLoop sets closing_ and then waits until no other thread is inside
  // uv_async_send, so no send can reach a closed handle.
  std::atomic<bool> closing_{false};
  std::atomic<int> senders_{0};
};

}  // namespace base::threading

#endif  // CORE_THREADING_MESSAGE_LOOPER_DEFAULT_H_
