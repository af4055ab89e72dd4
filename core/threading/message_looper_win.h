#ifndef CORE_THREADING_MESSAGE_LOOPER_WIN_H_
#define CORE_THREADING_MESSAGE_LOOPER_WIN_H_

// The looper of the thread that initialises the loopers (id 1, "main"). That
// thread runs the host's own message loop, so this looper owns a hidden
// message-only window (platform/message_window.h) and lets the host's pump
// drive the queue: one looper message per window message, so the host's
// messages get their turn in between.
//
// Wake-ups: a message due now is announced by posting kWakeUpMessage to the
// window (one pending at a time); a later due time arms window timer
// kTimerId. Window timers belong to the window's thread, so a post from
// another thread only wakes the window, and the window's thread arms the
// timer for whatever is earliest when it handles the wake-up.
//
// Thread safety: as Looper. The window, its timer and RunDueMessages belong
// to the constructing thread; other threads only ever post the wake-up.

#include <atomic>
#include <cstdint>
#include <thread>

#include "common/include/base_export.h"
#include "core/threading/message_looper_impl.h"
#include "platform/message_window.h"

namespace base::threading {

class HB_EXPORT MessageLooperWin : public MessageLooperImpl {
 public:
  static constexpr const char* kWindowClass = "MessageLooperClass";
  static constexpr uint32_t kWakeUpMessage = platform::window::kUserMessage + 1;  // 1025
  static constexpr uint32_t kTimerId = 1;

  // Creates the window on the calling thread, which must pump it.
  explicit MessageLooperWin(const char* name);
  ~MessageLooperWin() override;

  // The window handle; null once the window is destroyed.
  void* NativeHandle() override;
  // Runs at most the earliest due message, after re-arming for the next.
  void RunDueMessages() override;

  // Own thread: quits, runs what is already due, destroys the window and
  // drops the rest, without waiting for a pump.
  void Finish();
  bool quitting() const { return IsQuitting(); }

 protected:
  void RunLoop() override {}
  void StopLoop() override;
  void CloseLoop() override {}
  void WakeUp(int64_t due) override;

 private:
  static int64_t WindowProcedure(platform::window::WindowHandle window, uint32_t message,
                                 uint64_t wparam, int64_t lparam, const void* payload);
  static void TimerProcedure(platform::window::WindowHandle window, uint32_t timer_id);
  // The window's thread's looper, when `window` is its window.
  static MessageLooperWin* LooperOfWindow(platform::window::WindowHandle window);

  bool OnOwnThread() const { return std::this_thread::get_id() == owner_; }
  // 0, or the error of the post.
  int PostWakeUpMessage();

  const std::thread::id owner_;
  std::atomic<platform::window::WindowHandle> window_{platform::window::kNoWindow};
  // A kWakeUpMessage is queued and not yet handled.
  std::atomic<bool> wake_pending_{false};
};

}  // namespace base::threading

#endif  // CORE_THREADING_MESSAGE_LOOPER_WIN_H_
