#ifndef TESTS_SUPPORT_THREAD_START_BLOCKER_H_
#define TESTS_SUPPORT_THREAD_START_BLOCKER_H_

#include <sys/resource.h>

namespace hbtest {

// While it lives, a stack limit no thread can have makes every new thread
// of the process fail to start. `ok()` is false when the limit could not be
// raised (the hard limit is lower); callers skip then.
class ThreadStartBlocker {
 public:
  ThreadStartBlocker() {
    if (getrlimit(RLIMIT_STACK, &saved_) != 0) return;
    rlimit huge = saved_;
    huge.rlim_cur = rlim_t{1} << 46;
    if (huge.rlim_max != RLIM_INFINITY && huge.rlim_max < huge.rlim_cur) return;
    ok_ = setrlimit(RLIMIT_STACK, &huge) == 0;
  }
  ~ThreadStartBlocker() { Release(); }
  ThreadStartBlocker(const ThreadStartBlocker&) = delete;
  ThreadStartBlocker& operator=(const ThreadStartBlocker&) = delete;

  bool ok() const { return ok_; }
  // Restores the old limit; true when it was restored or never changed.
  bool Release() {
    if (!ok_) return true;
    ok_ = false;
    return setrlimit(RLIMIT_STACK, &saved_) == 0;
  }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_THREAD_START_BLOCKER_H_
