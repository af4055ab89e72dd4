#ifndef COMMON_INCLUDE_FUTURE_CLIENT_H_
#define COMMON_INCLUDE_FUTURE_CLIENT_H_

// The shared state of one promise and its futures: the state, the value,
// the continuation with the executor it runs on, and the time-out. Always
// owned by std::shared_ptr; promises, futures and chained continuations
// hold it. Time-out tasks and continuations posted with a delay reference it
// only weakly, so dropping every handle before they are due drops them; a
// continuation that is due at once holds the client until it has run, so a
// producer may release its promise right after setting the value. A client
// marked with HoldDelayedContinuation (a ready future made for a timer)
// holds itself through its delayed continuation too.
//
// Exactly one of SetValue, Cancel and the time-out wins. The continuation
// runs at most once: after the value is set (once registered, after the
// delay) or after the time-out; never after a cancel.
//
// Thread safety: every public operation may be called from any thread. The
// value is stored in the same critical section as the state change, and no
// continuation runs (or is destroyed) while the state mutex is held: a
// continuation that is due when it is registered or set runs after the
// unlock, inline when there is no executor or the caller is already on the
// executor's thread. The executor's PostRunnable and RemoveMessage are
// called under the state mutex, so an executor must not call back into the
// future from them (loopers never do).
//
// Exceptions: the continuation is called by the executor (or the setting or
// registering thread). An exception other than FutureExecption that leaves
// it is not caught here; on a looper thread it ends the process.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "common/include/base_export.h"
#include "common/include/future_exception.h"
#include "common/include/future_state.h"
#include "common/include/future_value.h"
#include "common/include/runnable_executor.h"
#include "common/include/state_holder.h"
#include "common/include/support_weak_shared_from_this.h"

namespace base::future {

class HB_EXPORT FutureClientBase : public base::support_weak_shared_from_this<FutureClientBase> {
 public:
  virtual ~FutureClientBase() = default;
};

template <typename T>
class FutureClient : public FutureClientBase, public base::StateHolder<FutureState, std::mutex> {
 public:
  using Continuation = std::function<void(FutureValue<T>&&)>;

  FutureClient() : base::StateHolder<FutureState, std::mutex>(FutureState::kPending) {}
  FutureClient(const FutureClient&) = delete;
  FutureClient& operator=(const FutureClient&) = delete;
  // Cancels a pending client and drops a continuation task still queued.
  ~FutureClient() override;

  // Pending -> value set. The continuation, once there, runs `delay_ms`
  // after this call (after its registration when it comes later); without
  // an executor it runs at once and the delay is ignored. False (and the
  // value is dropped) when the state was not pending.
  bool SetValue(FutureValue<T>&& value, uint64_t delay_ms);

  // Registers `fn` to run on `executor` (may be empty: then on the thread
  // that sets the value, or this one when it is set already), replacing an
  // earlier continuation that has not run. A pending client arms
  // `timeout_ms`, or failing that a time-out stored by SetTimeout, when
  // there is an executor. False when cancelled, timed out, or when a
  // continuation has already taken the value.
  bool SetThenCallback(Continuation&& fn, std::shared_ptr<base::RunnableExecutor>&& executor,
                       uint64_t timeout_ms);

  // Stores a time-out and, when a continuation and an executor are there,
  // arms it from now. False for 0 or a client that is no longer pending.
  bool SetTimeout(uint64_t timeout_ms);

  // Pending -> cancelled; the continuation is dropped unrun.
  bool Cancel();

  // A continuation posted with a delay keeps this client alive until it has
  // run or been taken off its executor, as one due at once does. For a
  // future whose only purpose is the delay; call before SetValue.
  void HoldDelayedContinuation() {
    Lock lock(mutex());
    hold_delayed_ = true;
  }

  // An opaque pointer for the owner; never read or freed here.
  void SetCustomData(void* data) { custom_data_.store(data, std::memory_order_release); }
  void* custom_data() const { return custom_data_.load(std::memory_order_acquire); }

 private:
  using Lock = std::unique_lock<std::mutex>;

  // What is left to do once the state mutex is released.
  struct Dispatch {
    enum Kind { kNothing, kRunTaken, kRunOrPost } kind = kNothing;
    std::shared_ptr<base::RunnableExecutor> executor;
    std::function<void()> task;  // for kRunOrPost
    Continuation fn;             // for kRunTaken, with its value
    FutureValue<T> value;
  };

  // Under the mutex: starts a due continuation (a delayed post happens here)
  // or says how to start it once unlocked. One that runs right here (no
  // executor, or the caller is on the executor's thread, where RunOrPost
  // would run it at once) is taken out with its value already.
  Dispatch CallThenFuncIfAvailable();
  // Under the mutex: takes the continuation and the value out for a run.
  Dispatch TakeThenFunc();
  void Perform(Dispatch dispatch);
  // Runs the continuation with the value, if it is still meant for the
  // executor `expected` (null: no executor).
  void CallThenFuncNow(const base::RunnableExecutor* expected);
  // Under the mutex: posts the time-out task for `timeout_ms_`.
  void CallTimeoutFuncIfAvailable();
  void CallTimeoutFuncNow(uint64_t generation);
  // Under the mutex: drop the queued tasks from the current executor.
  void CancelCallThenFunc();
  void CancelCallTimeoutFunc();

  // Under the mutex: the task that runs the continuation on `executor`;
  // with `hold` it keeps the client alive until it has run.
  std::function<void()> ThenTask(const base::RunnableExecutor* executor, bool hold);
  std::function<void()> TimeoutTask(uint64_t generation);
  std::weak_ptr<FutureClient> WeakSelf();

  static int64_t ToLooperDelay(uint64_t ms) {
    return static_cast<int64_t>(std::min<uint64_t>(ms, std::numeric_limits<int64_t>::max()));
  }

  std::atomic<void*> custom_data_{nullptr};
  // Everything below is guarded by the state mutex.
  FutureValue<T> value_;
  uint64_t delay_ms_ = 0;
  uint64_t timeout_ms_ = 0;
  uint64_t then_task_id_ = 0;
  uint64_t timeout_task_id_ = 0;
  uint64_t timeout_generation_ = 0;  // tells a stale time-out task from the armed one
  bool value_taken_ = false;
  bool hold_delayed_ = false;
  Continuation continuation_;
  std::shared_ptr<base::RunnableExecutor> executor_;
};

template <typename T>
FutureClient<T>::~FutureClient() {
  // The last owner is going and posted tasks hold the client only weakly, so
  // no other thread can reach it: no lock. A continuation task still queued
  // (a value set with a delay) or an armed time-out could only find the
  // client gone; take them off their executor now. The continuation itself
  // goes with the members, unrun.
  CancelCallThenFunc();
  CancelCallTimeoutFunc();
}

template <typename T>
std::weak_ptr<FutureClient<T>> FutureClient<T>::WeakSelf() {
  // The non-throwing form: a client no shared pointer owns posts tasks that
  // find it gone.
  std::weak_ptr<FutureClientBase> base = weak_from_this_nothrow();
  return std::static_pointer_cast<FutureClient>(base.lock());
}

template <typename T>
std::function<void()> FutureClient<T>::ThenTask(const base::RunnableExecutor* executor, bool hold) {
  if (hold) {
    return [self = WeakSelf().lock(), executor] {
      if (self) self->CallThenFuncNow(executor);
    };
  }
  return [weak = WeakSelf(), executor] {
    if (std::shared_ptr<FutureClient> self = weak.lock()) self->CallThenFuncNow(executor);
  };
}

template <typename T>
std::function<void()> FutureClient<T>::TimeoutTask(uint64_t generation) {
  return [weak = WeakSelf(), generation] {
    if (std::shared_ptr<FutureClient> self = weak.lock()) self->CallTimeoutFuncNow(generation);
  };
}

template <typename T>
bool FutureClient<T>::SetValue(FutureValue<T>&& value, uint64_t delay_ms) {
  Dispatch dispatch;
  {
    Lock lock(mutex());
    if (CurrentStateUnsafe() != FutureState::kPending) return false;
    SetStateUnsafe(FutureState::kValueSet);
    value_ = std::move(value);
    delay_ms_ = delay_ms;
    dispatch = CallThenFuncIfAvailable();
  }
  Perform(std::move(dispatch));
  return true;
}

template <typename T>
bool FutureClient<T>::SetThenCallback(Continuation&& fn,
                                      std::shared_ptr<base::RunnableExecutor>&& executor,
                                      uint64_t timeout_ms) {
  Continuation replaced;  // destroyed after the unlock
  std::shared_ptr<base::RunnableExecutor> previous_executor;
  Dispatch dispatch;
  {
    Lock lock(mutex());
    const FutureState state = CurrentStateUnsafe();
    if (state == FutureState::kCancelled || state == FutureState::kTimedOut) return false;
    // A second continuation would only find the value gone.
    if (value_taken_) return false;
    // Tasks queued for the earlier registration belong to its executor.
    CancelCallThenFunc();
    CancelCallTimeoutFunc();
    replaced = std::exchange(continuation_, std::move(fn));
    previous_executor = std::exchange(executor_, std::move(executor));
    if (state == FutureState::kValueSet) {
      dispatch = CallThenFuncIfAvailable();
    } else {
      if (timeout_ms > 0) timeout_ms_ = timeout_ms;
      if (timeout_ms_ > 0) CallTimeoutFuncIfAvailable();
    }
  }
  Perform(std::move(dispatch));
  return true;
}

template <typename T>
bool FutureClient<T>::SetTimeout(uint64_t timeout_ms) {
  if (timeout_ms == 0) return false;
  Lock lock(mutex());
  if (CurrentStateUnsafe() != FutureState::kPending) return false;
  timeout_ms_ = timeout_ms;
  CancelCallTimeoutFunc();
  CallTimeoutFuncIfAvailable();
  return true;
}

template <typename T>
bool FutureClient<T>::Cancel() {
  Continuation dropped;  // destroyed after the unlock
  Lock lock(mutex());
  if (CurrentStateUnsafe() != FutureState::kPending) return false;
  SetStateUnsafe(FutureState::kCancelled);
  if (continuation_) {
    CancelCallThenFunc();
    CancelCallTimeoutFunc();
    dropped = std::exchange(continuation_, nullptr);
  }
  return true;
}

template <typename T>
typename FutureClient<T>::Dispatch FutureClient<T>::CallThenFuncIfAvailable() {
  if (!continuation_) return {};  // SetThenCallback starts it
  if (!executor_) return TakeThenFunc();
  if (delay_ms_ == 0 && executor_.get() == base::internal::CurrentThreadExecutor()) {
    return TakeThenFunc();
  }
  if (delay_ms_ > 0) {
    // Dropping every handle before it is due drops the continuation, unless
    // the client was made to be held by it.
    then_task_id_ =
        executor_->PostRunnable(ThenTask(executor_.get(), hold_delayed_), ToLooperDelay(delay_ms_));
    return {};
  }
  // Due now: the producer may release its promise right after setting, and
  // the continuation must still run.
  Dispatch dispatch;
  dispatch.kind = Dispatch::kRunOrPost;
  dispatch.executor = executor_;
  dispatch.task = ThenTask(executor_.get(), true);
  return dispatch;
}

template <typename T>
typename FutureClient<T>::Dispatch FutureClient<T>::TakeThenFunc() {
  CancelCallTimeoutFunc();
  then_task_id_ = 0;
  value_taken_ = true;
  Dispatch dispatch;
  dispatch.kind = Dispatch::kRunTaken;
  dispatch.fn = std::exchange(continuation_, nullptr);
  dispatch.value = std::move(value_);
  return dispatch;
}

template <typename T>
void FutureClient<T>::Perform(Dispatch dispatch) {
  switch (dispatch.kind) {
    case Dispatch::kNothing:
      return;
    case Dispatch::kRunTaken:
      dispatch.fn(std::move(dispatch.value));
      return;
    case Dispatch::kRunOrPost: {
      const uint64_t id = dispatch.executor->RunOrPost(std::move(dispatch.task));
      if (id == 0) return;
      Lock lock(mutex());
      // Ids are per executor: keep this one only while it is still ours.
      if (executor_ == dispatch.executor) then_task_id_ = id;
      return;
    }
  }
}

template <typename T>
void FutureClient<T>::CallThenFuncNow(const base::RunnableExecutor* expected) {
  Dispatch dispatch;  // destroyed after the unlock
  {
    Lock lock(mutex());
    if (CurrentStateUnsafe() != FutureState::kValueSet || !continuation_) return;
    // Registered again elsewhere meanwhile: that registration posted its own task.
    if (executor_.get() != expected) return;
    dispatch = TakeThenFunc();
  }
  dispatch.fn(std::move(dispatch.value));
}

template <typename T>
void FutureClient<T>::CallTimeoutFuncIfAvailable() {
  if (!continuation_ || !executor_) return;
  const uint64_t generation = ++timeout_generation_;
  timeout_task_id_ = executor_->PostRunnable(TimeoutTask(generation), ToLooperDelay(timeout_ms_));
}

template <typename T>
void FutureClient<T>::CallTimeoutFuncNow(uint64_t generation) {
  Continuation fn;  // destroyed after the unlock
  {
    Lock lock(mutex());
    if (generation != timeout_generation_) return;  // re-armed or dropped since
    if (CurrentStateUnsafe() != FutureState::kPending) return;
    SetStateUnsafe(FutureState::kTimedOut);
    timeout_task_id_ = 0;
    CancelCallThenFunc();
    fn = std::exchange(continuation_, nullptr);
  }
  // Built afresh each time: a void client's default outcome is a value, so
  // a stored one could not carry the error.
  FutureValue<T> error = FutureValue<T>::FromException(
      std::make_exception_ptr(FutureExecption(kFutureTimeoutMessage)));
  if (fn) fn(std::move(error));
}

template <typename T>
void FutureClient<T>::CancelCallThenFunc() {
  if (then_task_id_ != 0 && executor_) executor_->RemoveMessage(then_task_id_);
  then_task_id_ = 0;
}

template <typename T>
void FutureClient<T>::CancelCallTimeoutFunc() {
  if (timeout_task_id_ != 0 && executor_) executor_->RemoveMessage(timeout_task_id_);
  timeout_task_id_ = 0;
  ++timeout_generation_;
}

}  // namespace base::future

#endif  // COMMON_INCLUDE_FUTURE_CLIENT_H_
