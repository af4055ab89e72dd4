#ifndef COMMON_INCLUDE_PROMISE_H_
#define COMMON_INCLUDE_PROMISE_H_

// The producer's handle on a future's shared state:
//
//   base::future::PromiseBase<std::string> promise;
//   auto future = promise.GetFuture();          // hand this to the consumer
//   ...
//   promise.SetValue(reply, /*delay_ms=*/0);    // runs its continuation
//
// Copies share the state. A moved-from promise has none: it sets, cancels
// and stores nothing and answers false or null.
//
// Thread safety: as FutureClient; any thread may use a promise, but one
// handle object must not be assigned on one thread while used on another.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "common/include/future.h"
#include "common/include/future_client.h"
#include "common/include/future_value.h"

namespace base::future {

template <typename T>
class PromiseBase {
 public:
  PromiseBase() : client_(std::make_shared<FutureClient<T>>()) {}
  PromiseBase(const PromiseBase&) = default;
  PromiseBase(PromiseBase&&) noexcept = default;
  PromiseBase& operator=(const PromiseBase&) = default;
  PromiseBase& operator=(PromiseBase&&) noexcept = default;
  ~PromiseBase() = default;

  FutureBase<T> GetFuture() const { return FutureBase<T>(client_); }

  // Sets the value; its continuation runs `delay_ms` later (after its
  // registration when that comes later), but only while something still
  // holds the state: with a delay, dropping every promise and future of it
  // before the continuation is due drops the continuation unrun. (With no
  // delay it runs however many handles are left; MakeReadyFuture's futures
  // are held by their delayed continuation as well.) False when the state
  // was not pending (set, cancelled or timed out); the value is dropped.
  template <typename U = T>
  requires(!std::is_void_v<U>) bool SetValue(std::type_identity_t<U> value, uint64_t delay_ms = 0) {
    return client_ && client_->SetValue(FutureValue<T>(std::move(value)), delay_ms);
  }
  bool SetValue(uint64_t delay_ms = 0) requires std::is_void_v<T> {
    return client_ && client_->SetValue(FutureValue<void>(), delay_ms);
  }

  // Pending -> cancelled; the continuation never runs.
  bool Cancel() { return client_ && client_->Cancel(); }

  void SetCustomData(void* data) {
    if (client_) client_->SetCustomData(data);
  }
  void* custom_data() const { return client_ ? client_->custom_data() : nullptr; }

  const std::shared_ptr<FutureClient<T>>& client() const { return client_; }

 private:
  std::shared_ptr<FutureClient<T>> client_;
};

}  // namespace base::future

#endif  // COMMON_INCLUDE_PROMISE_H_
