#ifndef COMMON_INCLUDE_FUTURE_H_
#define COMMON_INCLUDE_FUTURE_H_

// The consumer's handle on a future's shared state, and chaining:
//
//   promise.GetFuture()
//       .ThenImpl(io_looper, [](std::string reply) { Parse(reply); }, 5000)
//       .ThenImpl(io_looper, [](base::future::FutureValue<void>&& done) {
//         try {
//           done.Get();
//         } catch (const base::future::FutureExecption& e) {
//           HB_LOG_WARNING << e.what();  // "Future call timeout!" after 5 s
//         }
//       }, 0);
//
// A continuation takes either the value (nothing for a future of void) or
// the FutureValue by rvalue reference (a generic lambda gets the latter). The first form is skipped
// when the outcome is an exception; a FutureExecption, stored (the time-out error) or thrown by a
// continuation, travels down the chain to the next continuation that takes the FutureValue itself.
// Each ThenImpl returns a future of void that completes after its continuation; it may be dropped.
//
// Exceptions of any other type are not caught: they leave the continuation
// towards whoever runs it, and on a looper thread that ends the process.
// Continuations that can throw such exceptions must catch them themselves.
//
// Then is ThenImpl on the main looper (with an optional time-out) or on a
// given executor (without one).
//
// Thread safety: any thread may call ThenImpl and Then; the continuation runs on the
// executor's thread (inline when registered there with the value already
// set), or without an executor on the thread that sets the value.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "common/include/base_export.h"
#include "common/include/future_client.h"
#include "common/include/future_exception.h"
#include "common/include/future_value.h"
#include "common/include/runnable_executor.h"
#include "common/log/logging.h"

namespace base::future {

namespace internal {

// Calls `fn` with what `outcome` holds; a FutureExecption becomes the
// outcome of the chained future, anything else propagates.
template <typename T, typename F>
FutureValue<void> RunChained(F& fn, FutureValue<T>&& outcome) {
  constexpr bool kTakesOutcome = std::is_invocable_v<F&, FutureValue<T>&&>;
  if constexpr (!kTakesOutcome) {
    if constexpr (std::is_void_v<T>) {
      static_assert(std::is_invocable_v<F&>,
                    "a continuation takes nothing or the FutureValue<void>&&");
    } else {
      static_assert(std::is_invocable_v<F&, T&&>,
                    "a continuation takes the value or the FutureValue<T>&&");
    }
  }
  try {
    if constexpr (kTakesOutcome) {
      fn(std::move(outcome));
    } else if constexpr (std::is_void_v<T>) {
      outcome.Get();
      fn();
    } else {
      fn(outcome.Get());
    }
  } catch (const FutureExecption&) {
    return FutureValue<void>::FromException(std::current_exception());
  }
  return FutureValue<void>();
}

// The main looper (base::threading::LooperThread::MainLooper), where Then
// runs continuations by default.
HB_EXPORT std::shared_ptr<base::RunnableExecutor> MainLooperExecutor();

}  // namespace internal

template <typename T>
class FutureBase {
 public:
  // A future without a state: it never resolves.
  FutureBase() = default;
  explicit FutureBase(std::shared_ptr<FutureClient<T>> client) : client_(std::move(client)) {}

  bool IsValid() const { return client_ != nullptr; }

  // Registers `fn` to run on `executor` once the value is set, or with the
  // time-out error after `timeout_ms` (0: no time-out; armed only with an
  // executor). Replaces an earlier continuation of this state that has not
  // run. Answers the future that completes after `fn`.
  template <typename F>
  FutureBase<void> ThenImpl(std::shared_ptr<base::RunnableExecutor> executor, F fn,
                            uint64_t timeout_ms);

  // ThenImpl on the main looper. Before the loopers are initialised that is
  // the no-op looper, which drops the continuation.
  template <typename F>
  FutureBase<void> Then(F fn, uint64_t timeout_ms = 0) {
    return ThenImpl(internal::MainLooperExecutor(), std::move(fn), timeout_ms);
  }
  // ThenImpl on `executor`, without a time-out.
  template <typename F>
  FutureBase<void> Then(F fn, std::shared_ptr<base::RunnableExecutor> executor) {
    return ThenImpl(std::move(executor), std::move(fn), 0);
  }

  const std::shared_ptr<FutureClient<T>>& client() const { return client_; }

 private:
  std::shared_ptr<FutureClient<T>> client_;
};

template <typename T>
template <typename F>
FutureBase<void> FutureBase<T>::ThenImpl(std::shared_ptr<base::RunnableExecutor> executor, F fn,
                                         uint64_t timeout_ms) {
  // The continuation owns the next state, so a dropped result still runs.
  auto next = std::make_shared<FutureClient<void>>();
  FutureBase<void> result(next);
  if (!client_) {
    HB_LOG_FAULT << "Client is not valid!";
    return result;
  }
  typename FutureClient<T>::Continuation continuation =
      [next = std::move(next), fn = std::move(fn)](FutureValue<T>&& outcome) mutable {
        next->SetValue(internal::RunChained<T>(fn, std::move(outcome)), 0);
      };
  if (!client_->SetThenCallback(std::move(continuation), std::move(executor), timeout_ms)) {
    HB_LOG_FAULT << "SetThenCallback failed, please check!";
  }
  return result;
}

}  // namespace base::future

#endif  // COMMON_INCLUDE_FUTURE_H_
