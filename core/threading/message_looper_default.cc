#include "core/threading/message_looper_default.h"

#include <thread>

#include "common/log/logging.h"
#include "core/threading/current_looper.h"

namespace base::threading {

MessageLooperDefault::MessageLooperDefault(const char* name, bool isolate)
    : MessageLooperImpl(name, isolate) {
  int result = uv_loop_init(&loop_);
  if (result == 0) {
    loop_.data = &handles_;
    uv_timer_init(&loop_, &timer_);
    uv_idle_init(&loop_, &idle_);
    result = uv_async_init(&loop_, &async_, OnAsync);
  }
  if (result != 0) {
    HB_LOG_FAULT << "event loop of looper " << Name() << " failed: " << uv_strerror(result);
    closing_.store(true);
    RefuseAllPosts();
    return;
  }
  timer_.data = this;
  idle_.data = this;
  async_.data = this;
  loop_ready_ = true;
}

MessageLooperDefault::~MessageLooperDefault() {
  // A looper that was never run still owns an open loop.
  CloseLoop();
}

void MessageLooperDefault::RunLoop() {
  if (loop_ready_) uv_run(&loop_, UV_RUN_DEFAULT);
}

void MessageLooperDefault::StopLoop() {
  if (loop_ready_) uv_stop(&loop_);
}

void MessageLooperDefault::WakeUp(int64_t due) {
  if (internal::CurrentThreadLooper() != this) {
    WakeFromOtherThread();
    return;
  }
  // A pass arms for the front when it ends, and so does the pass an active
  // idle handle is about to run.
  if (in_pass_ || uv_is_active(AsUvHandle(&idle_))) return;
  ArmOwnWakeUp(due);
}

void MessageLooperDefault::RunDueMessages() {
  in_pass_ = true;
  // The idle handle was armed because the front was due by this reading.
  const int64_t now = idle_pass_ ? LastNowOnThisThread() + 1 : Now();
  const std::optional<int64_t> next = RunDuePass(now);
  in_pass_ = false;
  if (next) ArmOwnWakeUp(*next);
}

void MessageLooperDefault::ArmOwnWakeUp(int64_t due) {
  if (closing_.load(std::memory_order_relaxed)) return;
  // A self-post is due by the clock reading its post just made.
  const int64_t now = due <= LastNowOnThisThread() ? due : Now();
  if (due <= now) {
    // A 0 ms timer would fire within the same timer phase again and again,
    // starving I/O; an active idle handle makes the next poll non-blocking.
    uv_idle_start(&idle_, OnIdle);
    return;
  }
  // Round up: a timer that fires before the due time only costs an empty pass.
  const uint64_t timeout_ms = static_cast<uint64_t>((due - now + 999999) / 1000000);
  uv_update_time(&loop_);
  uv_timer_start(&timer_, OnTimer, timeout_ms, 0);
}

void MessageLooperDefault::WakeFromOtherThread() {
  // Once a send is outstanding the next pass sees every task queued before it.
  if (wake_pending_.load(std::memory_order_relaxed)) return;
  if (wake_pending_.exchange(true, std::memory_order_acq_rel)) return;
  senders_.fetch_add(1, std::memory_order_seq_cst);
  if (!closing_.load(std::memory_order_seq_cst)) uv_async_send(&async_);
  senders_.fetch_sub(1, std::memory_order_seq_cst);
}

void MessageLooperDefault::OnTimer(uv_timer_t* timer) {
  static_cast<MessageLooperDefault*>(timer->data)->RunDueMessages();
}

void MessageLooperDefault::OnIdle(uv_idle_t* idle) {
  auto* looper = static_cast<MessageLooperDefault*>(idle->data);
  const int64_t began = LastNowOnThisThread();
  for (int pass = 0; pass < kMaxPassesPerIteration; ++pass) {
    uv_idle_stop(idle);  // the pass starts it again when it leaves a due message
    looper->idle_pass_ = true;
    looper->RunDueMessages();
    looper->idle_pass_ = false;
    if (!uv_is_active(AsUvHandle(idle))) return;
    if (LastNowOnThisThread() - began >= kMaxIdleSliceNs) return;
  }
}

void MessageLooperDefault::OnAsync(uv_async_t* async) {
  auto* looper = static_cast<MessageLooperDefault*>(async->data);
  looper->wake_pending_.store(false, std::memory_order_seq_cst);
  looper->RunDueMessages();
}

bool MessageLooperDefault::IsOwnHandle(const uv_handle_t* handle) const {
  return handle == AsUvHandle(&timer_) || handle == AsUvHandle(&idle_) ||
         handle == AsUvHandle(&async_);
}

void MessageLooperDefault::CloseLeftoverHandle(uv_handle_t* handle, void* looper) {
  if (uv_is_closing(handle)) return;
  auto* self = static_cast<MessageLooperDefault*>(looper);
  // Handles of the library release their owner in their close callback.
  if (!self->IsOwnHandle(handle) && self->handles_.Contains(handle)) {
    uv_close(handle, OnUvHandleClosed);
  } else {
    uv_close(handle, nullptr);
  }
}

void MessageLooperDefault::CloseLoop() {
  if (loop_closed_ || !loop_ready_) return;
  loop_closed_ = true;
  closing_.store(true, std::memory_order_seq_cst);
  while (senders_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  int result = uv_loop_close(&loop_);
  while (result == UV_EBUSY) {
    uv_walk(&loop_, CloseLeftoverHandle, this);
    // Completes the closes; waits only for requests still in flight.
    uv_run(&loop_, UV_RUN_ONCE);
    result = uv_loop_close(&loop_);
  }
}

}  // namespace base::threading
