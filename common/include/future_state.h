#ifndef COMMON_INCLUDE_FUTURE_STATE_H_
#define COMMON_INCLUDE_FUTURE_STATE_H_

#include <cstdint>

namespace base::future {

// Where a promise stands. Only kPending ever changes, and only once.
enum class FutureState : int32_t {
  kPending = 0,
  kValueSet = 1,
  kCancelled = 2,
  kTimedOut = 3,
};

}  // namespace base::future

#endif  // COMMON_INCLUDE_FUTURE_STATE_H_
