#include "core/threading/message_looper_win.h"

#include <chrono>
#include <cstdint>
#include <memory>

#include "common/log/logging.h"
#include "core/threading/current_looper.h"

namespace base::threading {

namespace window = platform::window;

MessageLooperWin::MessageLooperWin(const char* name)
    : MessageLooperImpl(name, false), owner_(std::this_thread::get_id()) {
  // A second registration fails harmlessly; the first class stays.
  window::RegisterWindowClass(kWindowClass, WindowProcedure);
  const window::WindowHandle handle = window::CreateMessageWindow(kWindowClass);
  if (handle == window::kNoWindow) {
    HB_LOG_FAULT << "message window of looper " << Name() << " failed";
    RefuseAllPosts();
    return;
  }
  window_.store(handle, std::memory_order_release);
}

// The window goes only with StopLoop, on its own thread.
MessageLooperWin::~MessageLooperWin() = default;

void* MessageLooperWin::NativeHandle() {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(window_.load(std::memory_order_acquire)));
}

void MessageLooperWin::RunDueMessages() { RunOneMessage(true, Now()); }

void MessageLooperWin::StopLoop() {
  const window::WindowHandle handle = window_.exchange(window::kNoWindow);
  if (handle == window::kNoWindow) return;
  window::KillWindowTimer(handle, kTimerId);
  // Drops a queued wake-up too; a post racing with this finds no window.
  window::DestroyMessageWindow(handle);
}

void MessageLooperWin::Finish() {
  PostQuit();
  DrainDueMessages();  // the stop task among them, when it is due yet
  StopLoop();
  Run();  // quitting already: drops what is left
}

int MessageLooperWin::PostWakeUpMessage() {
  // One wake-up at a time: its handler sees everything queued before it.
  if (wake_pending_.load(std::memory_order_relaxed)) return 0;
  if (wake_pending_.exchange(true, std::memory_order_acq_rel)) return 0;
  const window::WindowHandle handle = window_.load(std::memory_order_acquire);
  if (handle == window::kNoWindow) return 0;
  const int result = window::PostWindowMessage(handle, kWakeUpMessage, 0, 0);
  if (result == 0) return 0;
  wake_pending_.store(false, std::memory_order_release);
  // Destroyed meanwhile: the looper has stopped and wants no wake-up.
  return window_.load(std::memory_order_acquire) == window::kNoWindow ? 0 : result;
}

void MessageLooperWin::WakeUp(int64_t due) {
  // Window timers cannot be armed from another thread: wake the window's
  // thread, which re-arms for the earliest message when it handles the
  // wake-up.
  // On its own thread the re-arm follows a pass's clock reading, by which
  // the next message is often due already.
  const int64_t now = !OnOwnThread() ? due : due <= LastNowOnThisThread() ? due : Now();
  if (now >= due) {
    const int error = PostWakeUpMessage();
    if (error != 0) {
      HB_LOG_FAULT << "PostMessage error:" << error;
    }
    return;
  }
  const window::WindowHandle handle = window_.load(std::memory_order_acquire);
  if (handle == window::kNoWindow) return;
  // Rounded up: a timer that fired early would only find nothing due and
  // re-arm itself for the remaining fraction of a millisecond, again and again.
  const std::chrono::milliseconds elapse((due - now + 999999) / 1000000);
  const int error = window::SetWindowTimer(handle, kTimerId, elapse, TimerProcedure);
  if (error != 0) {
    HB_LOG_FAULT << "SetTimer error:" << error;
  }
}

MessageLooperWin* MessageLooperWin::LooperOfWindow(window::WindowHandle window) {
  auto* looper = dynamic_cast<MessageLooperWin*>(internal::CurrentThreadLooper());
  if (looper == nullptr || looper->window_.load(std::memory_order_relaxed) != window) {
    return nullptr;
  }
  return looper;
}

int64_t MessageLooperWin::WindowProcedure(window::WindowHandle window, uint32_t message, uint64_t,
                                          int64_t, const void*) {
  if (message != kWakeUpMessage) return 0;
  MessageLooperWin* looper = LooperOfWindow(window);
  if (looper == nullptr) return 0;
  // Cleared before the queue is read, so a post after this wakes again.
  looper->wake_pending_.store(false, std::memory_order_seq_cst);
  // The looper may drop its last owner while its message runs.
  std::shared_ptr<Looper> keep = looper->weak_from_this_nothrow().lock();
  if (keep) looper->RunDueMessages();
  return 0;
}

void MessageLooperWin::TimerProcedure(window::WindowHandle window, uint32_t timer_id) {
  window::KillWindowTimer(window, timer_id);
  MessageLooperWin* looper = LooperOfWindow(window);
  if (looper == nullptr) return;
  std::shared_ptr<Looper> keep = looper->weak_from_this_nothrow().lock();
  if (keep) looper->RunDueMessages();
}

}  // namespace base::threading
