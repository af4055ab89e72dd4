#ifndef CORE_THREADING_MAKE_READY_FUTURE_H_
#define CORE_THREADING_MAKE_READY_FUTURE_H_

// A delay turned into a future, for one-shot timers:
//
//   base::threading::MakeReadyFuture(500).ThenImpl(looper, [] { Retry(); }, 0);
//
// runs Retry on `looper` 500 ms after the ThenImpl call, with neither future
// kept: the delayed continuation holds its state until it has run (or the
// looper drops it when it quits). Without an executor the continuation runs
// at once on the registering thread.
//
// Thread safety: any thread.

#include <cstdint>

#include "common/include/base_export.h"
#include "common/include/future.h"

namespace base::threading {

// The future handle of the threading interface.
template <typename T>
using Future = base::future::FutureBase<T>;

// A future of void whose value is set at once with `delay_ms`, so that a
// continuation registered on it runs that long after its registration.
HB_EXPORT Future<void> MakeReadyFuture(uint64_t delay_ms);

}  // namespace base::threading

#endif  // CORE_THREADING_MAKE_READY_FUTURE_H_
