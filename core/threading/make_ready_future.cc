#include "core/threading/make_ready_future.h"

#include "common/include/promise.h"

namespace base::threading {

Future<void> MakeReadyFuture(uint64_t delay_ms) {
  base::future::PromiseBase<void> promise;
  // Callers keep neither future: the timer must fire all the same.
  promise.client()->HoldDelayedContinuation();
  promise.SetValue(delay_ms);
  return promise.GetFuture();
}

}  // namespace base::threading
