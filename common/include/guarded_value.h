#ifndef COMMON_INCLUDE_GUARDED_VALUE_H_
#define COMMON_INCLUDE_GUARDED_VALUE_H_

// A value that any thread reads and replaces whole, under a mutex of its
// own: the internal settings that tests change while loopers read them.
//
//   GuardedValue<Settings>& Slot() {
//     static GuardedValue<Settings> slot;
//     return slot;
//   }
//   Settings now = Slot().Get();  // a copy
//
// Thread safety: Get and Set from any thread.

#include <utility>

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"

namespace base {

template <typename T>
class GuardedValue {
 public:
  GuardedValue() = default;
  GuardedValue(const GuardedValue&) = delete;
  GuardedValue& operator=(const GuardedValue&) = delete;

  T Get() const {
    MutexLock lock(mutex_);
    return value_;
  }
  void Set(T value) {
    MutexLock lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable Mutex mutex_;
  T value_ HB_GUARDED_BY(mutex_) = T();
};

}  // namespace base

#endif  // COMMON_INCLUDE_GUARDED_VALUE_H_
