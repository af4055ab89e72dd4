// test-label: threading
#include "common/include/mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace base {
namespace {

bool TryLockElsewhere(Mutex& mutex) {
  bool locked = false;
  std::thread([&] {
    if (mutex.try_lock()) {
      mutex.unlock();
      locked = true;
    }
  }).join();
  return locked;
}

TEST(MutexLockTest, HoldsForItsScopeAndAcrossUnlockLock) {
  Mutex mutex;
  {
    MutexLock lock(mutex);
    EXPECT_FALSE(TryLockElsewhere(mutex));
    lock.Unlock();
    EXPECT_TRUE(TryLockElsewhere(mutex));
    lock.Lock();
    EXPECT_FALSE(TryLockElsewhere(mutex));
  }
  EXPECT_TRUE(TryLockElsewhere(mutex));
}

TEST(MutexLockTest, ScopeEndingAfterUnlockLeavesTheMutexFree) {
  Mutex mutex;
  {
    MutexLock lock(mutex);
    lock.Unlock();
  }
  EXPECT_TRUE(TryLockElsewhere(mutex));
  MutexLock again(mutex);  // a second unlock above would have broken this
  EXPECT_FALSE(TryLockElsewhere(mutex));
}

struct Flag {
  Mutex mutex;
  CondVar changed;
  bool set HB_GUARDED_BY(mutex) = false;
};

TEST(CondVarTest, WaitReturnsHoldingTheMutexOnceSignalled) {
  Flag flag;
  std::thread setter([&] {
    MutexLock lock(flag.mutex);
    flag.set = true;
    flag.changed.SignalAll();
  });
  {
    MutexLock lock(flag.mutex);
    while (!flag.set) flag.changed.Wait(flag.mutex);
    EXPECT_TRUE(flag.set);
  }
  setter.join();
}

TEST(CondVarTest, WaitUntilAnswersFalseAfterTheDeadline) {
  Flag flag;
  MutexLock lock(flag.mutex);
  const auto past = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  EXPECT_FALSE(flag.changed.WaitUntil(flag.mutex, past));
  EXPECT_FALSE(TryLockElsewhere(flag.mutex));  // the wait handed the mutex back
}

}  // namespace
}  // namespace base
