#ifndef CORE_THREADING_TIMER_IMPL_H_
#define CORE_THREADING_TIMER_IMPL_H_

// The timer's implementation and the wrapper that owns it. The wrapper is
// the only strong owner; queued firings hold weak references, so a firing
// that outlives the wrapper does nothing.
//
// Thread safety: as Timer. The pending id is atomic because the wrapper's
// destructor stops the timer on whatever thread destroys it, while the
// looper's thread may be firing it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/include/spin_locked_shared_ptr.h"
#include "common/include/support_weak_shared_from_this.h"
#include "core/threading/looper.h"
#include "core/threading/timer.h"

namespace base::threading {

class TimerImpl : public base::support_weak_shared_from_this<TimerImpl> {
 public:
  static constexpr uint64_t kMinRepeatIntervalMs = 10;

  TimerImpl(std::shared_ptr<Looper> looper, std::function<void()> callback);
  virtual ~TimerImpl() = default;

  void Start(uint64_t interval_ms, bool repeat);
  void Stop();

 private:
  void Fire();
  void RemovePending();

  std::atomic<bool> running_{false};
  bool repeat_ = false;
  uint64_t interval_ms_ = kMinRepeatIntervalMs;
  std::function<void()> callback_;
  std::shared_ptr<Looper> looper_;
  std::atomic<uint64_t> pending_id_{0};
};

class TimerWrapper : public Timer {
 public:
  explicit TimerWrapper(std::shared_ptr<TimerImpl> impl) : impl_(std::move(impl)) {}
  ~TimerWrapper() override;

  void Start(uint64_t interval_ms, bool repeat) override;
  void Stop() override;

 private:
  base::SpinLockedSharedPtr<TimerImpl> impl_;
};

}  // namespace base::threading

#endif  // CORE_THREADING_TIMER_IMPL_H_
