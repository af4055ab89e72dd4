#ifndef COMMON_INCLUDE_MUTEX_H_
#define COMMON_INCLUDE_MUTEX_H_

// Mutexes that Clang's thread-safety analysis understands (see
// thread_annotations.h), a scoped holder and a condition variable:
//
//   base::Mutex mutex_;
//   base::CondVar wake_;
//   bool stop_ HB_GUARDED_BY(mutex_) = false;
//   ...
//   base::MutexLock lock(mutex_);
//   while (!stop_) wake_.Wait(mutex_);
//
// Each is std::mutex, std::recursive_mutex or std::condition_variable with
// annotations and no other cost. The lowercase lock()/unlock()/try_lock()
// keep the standard Lockable names, so the templates that take a mutex
// type (StateHolder, ErrorHolder) accept these too; code that wants its
// accesses checked holds them through MutexLock, which the analysis sees.
//
// Thread safety: as the standard types: any thread may lock and unlock; a
// wait requires the calling thread to hold the mutex it names.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/include/thread_annotations.h"

namespace base {

template <typename Native>
class HB_CAPABILITY("mutex") BasicMutex {
 public:
  BasicMutex() = default;
  BasicMutex(const BasicMutex&) = delete;
  BasicMutex& operator=(const BasicMutex&) = delete;

  void lock() HB_ACQUIRE() { native_.lock(); }
  void unlock() HB_RELEASE() { native_.unlock(); }
  bool try_lock() HB_TRY_ACQUIRE(true) { return native_.try_lock(); }

  // Tells the analysis that the caller holds this mutex where it cannot see
  // it (a callback run under the lock). Checks nothing at run time.
  void AssertHeld() const HB_ASSERT_CAPABILITY(this) {}

  // The standard mutex, for the standard condition variable.
  Native& native() HB_RETURN_CAPABILITY(this) { return native_; }

 private:
  Native native_;
};

using Mutex = BasicMutex<std::mutex>;
using RecursiveMutex = BasicMutex<std::recursive_mutex>;

// Holds a mutex for its scope; Unlock() and Lock() let a scope give it up
// for a stretch (to run a callback outside it, say).
template <typename M>
class HB_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(M& mutex) HB_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() HB_RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void Unlock() HB_RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void Lock() HB_ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  M& mutex_;
  bool held_ = true;
};

template <typename M>
MutexLock(M&) -> MutexLock<M>;

// A condition variable over base::Mutex. Waits may wake spuriously: callers
// wait in a loop on their own condition.
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void Wait(Mutex& mutex) HB_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }

  // False once `deadline` has passed.
  template <typename Clock, typename Duration>
  bool WaitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline)
      HB_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.native(), std::adopt_lock);
    const bool in_time = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return in_time;
  }

  void Signal() { cv_.notify_one(); }
  void SignalAll() { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace base

#endif  // COMMON_INCLUDE_MUTEX_H_
