#ifndef COMMON_INCLUDE_RUNNABLE_EXECUTOR_H_
#define COMMON_INCLUDE_RUNNABLE_EXECUTOR_H_

// Something that runs functions for others: the interface through which
// futures schedule their continuations. Loopers are the one implementation.
//
// Thread safety: every operation may be called from any thread.

#include <cstdint>
#include <functional>

#include "common/include/base_export.h"

namespace base {

class HB_EXPORT RunnableExecutor {
 public:
  RunnableExecutor() = default;
  RunnableExecutor(const RunnableExecutor&) = default;
  RunnableExecutor& operator=(const RunnableExecutor&) = default;
  virtual ~RunnableExecutor() = default;

  // Runs `task` at once when called on the executor's own thread (answers 0),
  // otherwise queues it with no delay and answers its task id (0 when
  // refused).
  virtual uint64_t RunOrPost(std::function<void()> task) = 0;
  // Queues `task` to run `delay_ms` milliseconds from now. Answers the task
  // id, or 0 when refused; a refused task is released at once, unrun.
  virtual uint64_t PostRunnable(std::function<void()> task, int64_t delay_ms) = 0;
  // Drops a queued task unrun. True when a queued task was removed; false
  // for 0, an unknown id, or a task that already ran or was removed.
  virtual bool RemoveMessage(uint64_t task_id) = 0;
};

namespace internal {

// The executor whose own thread the calling thread is (a looper, on its
// thread), whose RunOrPost would run a task at once; null elsewhere. Lets a
// future run a continuation that is due at once without wrapping it in a
// task first.
HB_EXPORT const RunnableExecutor* CurrentThreadExecutor();

}  // namespace internal

}  // namespace base

#endif  // COMMON_INCLUDE_RUNNABLE_EXECUTOR_H_
