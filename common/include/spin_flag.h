#ifndef COMMON_INCLUDE_SPIN_FLAG_H_
#define COMMON_INCLUDE_SPIN_FLAG_H_

// A 32-bit spin flag for short sections (a map update, a pointer swap):
// taken by an atomic fetch-or of bit 0 until it was clear, released by
// storing 0. Meets BasicLockable and is a capability of Clang's
// thread-safety analysis (thread_annotations.h):
//
//   std::unordered_map<...> table_ HB_GUARDED_BY(flag_);
//   ...
//   base::MutexLock hold(flag_);
//
// Never log, call a delegate or take a lock while holding it: the log
// runs the host's pre-interceptors on the calling thread.
//
// Thread safety: any thread.

#include <atomic>
#include <cstdint>
#include <thread>

#include "common/include/thread_annotations.h"

namespace base {

class HB_CAPABILITY("mutex") SpinFlag {
 public:
  SpinFlag() = default;
  SpinFlag(const SpinFlag&) = delete;
  SpinFlag& operator=(const SpinFlag&) = delete;

  void lock() HB_ACQUIRE() {
    while (word_.fetch_or(1u, std::memory_order_acquire) & 1u) {
      // The holder may have been preempted on a loaded machine.
      std::this_thread::yield();
    }
  }
  void unlock() HB_RELEASE() { word_.store(0u, std::memory_order_release); }

 private:
  std::atomic<std::uint32_t> word_{0};
};

}  // namespace base

#endif  // COMMON_INCLUDE_SPIN_FLAG_H_
