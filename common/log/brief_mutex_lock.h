#ifndef COMMON_LOG_BRIEF_MUTEX_LOCK_H_
#define COMMON_LOG_BRIEF_MUTEX_LOCK_H_

// A scoped holder for the mutexes of the log path (the worker's queue, the
// pool of entries). Their critical sections are a few instructions, while a
// lock() that blocks costs a futex wait here and a futex wake in the holder,
// microseconds on a loaded machine: BriefMutexLock tries for a moment before
// it blocks. Thread safety: as MutexLock.

#include <thread>

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"

namespace base::log {

// One pause of a spin-wait.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

class HB_SCOPED_CAPABILITY BriefMutexLock {
 public:
  explicit BriefMutexLock(Mutex& mutex) HB_ACQUIRE(mutex) : mutex_(mutex) { Acquire(); }
  ~BriefMutexLock() HB_RELEASE() {
    if (held_) mutex_.unlock();
  }
  BriefMutexLock(const BriefMutexLock&) = delete;
  BriefMutexLock& operator=(const BriefMutexLock&) = delete;

  void Unlock() HB_RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void Lock() HB_ACQUIRE() {
    Acquire();
    held_ = true;
  }

 private:
  void Acquire() HB_NO_THREAD_SAFETY_ANALYSIS {
    constexpr int kTries = 64;
    for (int i = 0; i < kTries; ++i) {
      if (mutex_.try_lock()) return;
      CpuRelax();
    }
    mutex_.lock();
  }

  Mutex& mutex_;
  bool held_ = true;
};

}  // namespace base::log

#endif  // COMMON_LOG_BRIEF_MUTEX_LOCK_H_
