#ifndef COMMON_TRACE_OWNING_THREAD_CHECKER_H_
#define COMMON_TRACE_OWNING_THREAD_CHECKER_H_

// Checks, in debug builds, that state which belongs to one thread (a
// looper's, a worker's) is touched on that thread only:
//
//   OwningThreadChecker looper_thread_;
//   bool read_in_flight_ HB_GUARDED_BY(looper_thread_) = false;
//   ...
//   looper_thread_.Check();  // before the first touch in a function
//
// Unlike HDThreadChecker, which keeps the thread that made it, the owner is
// the first thread that calls Check, so an object made on one thread and
// used on its looper's thread binds to the looper's thread. Clang's analysis
// (thread_annotations.h) asks every function that touches a member guarded
// by it to call Check first, or to be marked HB_REQUIRES(checker).
// Release builds (NDEBUG) keep no state and check nothing.
//
// Thread safety: any thread may call Check and Detach.

#include <atomic>
#include <cassert>
#include <thread>

#include "common/include/thread_annotations.h"

namespace base {

class HB_CAPABILITY("thread") OwningThreadChecker {
 public:
  OwningThreadChecker() = default;
  OwningThreadChecker(const OwningThreadChecker&) = delete;
  OwningThreadChecker& operator=(const OwningThreadChecker&) = delete;

  // Debug builds: stops the process when the calling thread is not the
  // owner; the first caller becomes the owner.
  void Check() const HB_ASSERT_CAPABILITY(this) {
#ifndef NDEBUG
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner;  // no thread
    const bool first = owner_.compare_exchange_strong(owner, self, std::memory_order_acq_rel);
    assert((first || owner == self) && "touched off its owning thread");
    (void)first;
#endif
  }

  // Forgets the owner: the next caller of Check becomes it (the state moves
  // to another thread once its owner has ended, say).
  void Detach() {
#ifndef NDEBUG
    owner_.store(std::thread::id(), std::memory_order_release);
#endif
  }

 private:
#ifndef NDEBUG
  mutable std::atomic<std::thread::id> owner_{};
#endif
};

}  // namespace base

#endif  // COMMON_TRACE_OWNING_THREAD_CHECKER_H_
