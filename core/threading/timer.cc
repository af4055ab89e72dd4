#include "core/threading/timer.h"

#include <utility>

#include "common/log/logging.h"
#include "core/threading/looper_thread.h"
#include "core/threading/timer_impl.h"

namespace base::threading {

TimerImpl::TimerImpl(std::shared_ptr<Looper> looper, std::function<void()> callback)
    : callback_(std::move(callback)), looper_(std::move(looper)) {}

void TimerImpl::Start(uint64_t interval_ms, bool repeat) {
  // Without a looper there is nowhere to queue a firing.
  if (looper_ == nullptr) return;
  running_.exchange(false);
  RemovePending();
  running_.exchange(true);
  repeat_ = repeat;
  interval_ms_ = interval_ms;
  if (repeat_ && interval_ms_ < kMinRepeatIntervalMs) {
    HB_LOG_FAULT << "interval should be larger than 10ms!";
    interval_ms_ = kMinRepeatIntervalMs;
  }
  // Intervals beyond the signed range are refused by the looper as bad
  // delays, like any other bad delay.
  const auto delay = static_cast<int64_t>(interval_ms_);
  std::weak_ptr<TimerImpl> weak = weak_from_this_nothrow();
  pending_id_.store(looper_->PostRunnable(
      [weak] {
        if (std::shared_ptr<TimerImpl> self = weak.lock()) self->Fire();
      },
      delay));
}

void TimerImpl::Stop() {
  running_.store(false);
  RemovePending();
}

void TimerImpl::RemovePending() {
  const uint64_t id = pending_id_.exchange(0);
  if (id != 0 && looper_ != nullptr) looper_->RemoveMessage(id);
}

void TimerImpl::Fire() {
  if (!running_.load()) return;
  // The next firing goes in before the callback, so the period runs from
  // the start of this one.
  if (repeat_) Start(interval_ms_, repeat_);
  if (callback_) callback_();
}

TimerWrapper::~TimerWrapper() {
  Stop();
  impl_.Take().reset();
}

void TimerWrapper::Start(uint64_t interval_ms, bool repeat) {
  if (std::shared_ptr<TimerImpl> impl = impl_.Load()) impl->Start(interval_ms, repeat);
}

void TimerWrapper::Stop() {
  if (std::shared_ptr<TimerImpl> impl = impl_.Load()) impl->Stop();
}

std::unique_ptr<Timer> CreateTimer(std::function<void()> callback) {
  return CreateTimer(LooperThread::CurrentLooper(), std::move(callback));
}

std::unique_ptr<Timer> CreateTimer(std::shared_ptr<Looper> looper, std::function<void()> callback) {
  auto impl = std::make_shared<TimerImpl>(std::move(looper), std::move(callback));
  return std::make_unique<TimerWrapper>(std::move(impl));
}

}  // namespace base::threading
