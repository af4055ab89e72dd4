#ifndef COMMON_INCLUDE_SPINNING_MUTEX_H_
#define COMMON_INCLUDE_SPINNING_MUTEX_H_

// A mutex for a very short section that several threads enter at a high
// rate, such as a looper's queue: a holder is out again long before a sleep
// and a wake-up would have been paid for, so a contender spins for a moment
// (glibc's adaptive pthread mutex) before it sleeps. Held through
// base::MutexLock like base::Mutex and checked by the same analysis; no
// condition variable works with it.
//
// Thread safety: any thread may lock and unlock.

#include <pthread.h>

#include "common/include/mutex.h"

namespace base {
namespace internal {

class AdaptivePthreadMutex {
 public:
  AdaptivePthreadMutex() = default;
  AdaptivePthreadMutex(const AdaptivePthreadMutex&) = delete;
  AdaptivePthreadMutex& operator=(const AdaptivePthreadMutex&) = delete;
  ~AdaptivePthreadMutex() { pthread_mutex_destroy(&native_); }

  void lock() { pthread_mutex_lock(&native_); }
  void unlock() { pthread_mutex_unlock(&native_); }
  bool try_lock() { return pthread_mutex_trylock(&native_) == 0; }

 private:
  pthread_mutex_t native_ = PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP;
};

}  // namespace internal

using SpinningMutex = BasicMutex<internal::AdaptivePthreadMutex>;

}  // namespace base

#endif  // COMMON_INCLUDE_SPINNING_MUTEX_H_
