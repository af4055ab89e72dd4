#ifndef CORE_THREADING_MESSAGE_LOOPER_IMPL_H_
#define CORE_THREADING_MESSAGE_LOOPER_IMPL_H_

// The queue machinery shared by every real looper: task ids, delays, the
// isolate rule, quitting and draining, and the watchdog hooks around each
// message. A concrete looper supplies the native loop that drives the queue
// (RunLoop, StopLoop, CloseLoop) and the wake-up (WakeUp).
//
// Ordering: due time first, then posting order. A delay of d ms is due at
// now + d ms on the monotonic clock; a pass (RunDuePass) reads the clock
// once, so anything posted while it runs, even with delay 0, waits for a
// later pass.
//
// Thread safety: posting, removing, PostQuit and SetWatchdog from any
// thread; Run, RunDueMessages, RunDuePass and DrainDueMessages on the
// looper's thread.
// No task runs and no task is destroyed while the queue mutex is held, so a
// task (or the destructor of what it captured) may post to, remove from or
// quit its own looper.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/include/base_export.h"
#include "common/include/mutex.h"
#include "common/include/spinning_mutex.h"
#include "common/include/thread_annotations.h"
#include "common/trace/owning_thread_checker.h"
#include "core/threading/looper.h"
#include "core/threading/task_queue.h"
#include "core/threading/watchdog.h"

namespace base::threading {

class HB_EXPORT MessageLooperImpl : public Looper {
 public:
  MessageLooperImpl(const char* name, bool isolate);
  ~MessageLooperImpl() override;

  uint64_t RunOrPost(std::function<void()> task) override;
  uint64_t PostRunnable(std::function<void()> task, int64_t delay_ms) override;
  bool RemoveMessage(uint64_t task_id) override;
  const char* Name() const override { return name_.c_str(); }
  void Run() override;
  void RunDueMessages() override;
  void PostQuit() override;
  bool IsIsolate() const override { return isolate_; }
  void SetWatchdog(std::shared_ptr<Watchdog> watchdog) override;
  uint64_t PostMsg(std::shared_ptr<Message> message, int64_t delay_ms) override;

  // The looper clock: CLOCK_MONOTONIC in nanoseconds.
  static int64_t Now();
  // The calling thread's last reading of Now(): a time already past, for
  // callers that only need to know whether something is due (a clock
  // reading costs tens of nanoseconds on a virtual machine).
  static int64_t LastNowOnThisThread();

 protected:
  // Runs the native loop until StopLoop (blocking).
  virtual void RunLoop() = 0;
  // Runs every message due now, outside the lock, without watchdog hooks.
  virtual void DrainDueMessages();
  virtual void StopLoop() = 0;
  // Releases the native loop after RunLoop has returned. Called once.
  virtual void CloseLoop() = 0;
  // Arranges that RunDueMessages runs on the looper's thread no later than
  // `due` (ns). Called outside the queue lock by posts, by RunDueMessages for
  // what its pass left, and inside the lock by RunOneMessage's re-arm.
  virtual void WakeUp(int64_t due) = 0;

  // One pass: runs, in order and with the watchdog hooks, every message due
  // at the pass's one clock reading. Answers when the front message left is
  // due (ns), or nullopt when the queue is empty; the caller arms its
  // wake-up from that answer.
  //
  // The pass takes due messages out in batches, one lock for up to
  // PassBatch::kCapacity of them, so posters from other threads rarely meet
  // it on the mutex. A batched message still counts as queued until it
  // starts: RemoveMessage finds it in the batch.
  std::optional<int64_t> RunDuePass() { return RunDuePass(Now()); }
  // The same for what was due at `now`: a reading of this looper's clock,
  // possibly an earlier one than a fresh reading would give. Messages
  // posted after the pass began wait for the next pass either way.
  std::optional<int64_t> RunDuePass(int64_t now);

  // Runs the front message if it is due before `now`; with `rearm`, first
  // re-arms the wake-up for the message after it. True when one ran.
  bool RunOneMessage(bool rearm, int64_t now);
  bool IsQuitting() const { return quit_.load(std::memory_order_acquire); }
  // For a looper whose native loop could not be made: refuses every post.
  void RefuseAllPosts();

 private:
  // Both post forms end here; named PostMsg so its log lines carry that name.
  uint64_t PostMsg(QueuedTask task, int64_t delay_ms);
  // Queues under the lock unless quitting; `last` makes it the final task.
  uint64_t Enqueue(QueuedTask task, int64_t now, int64_t due, bool last) HB_EXCLUDES(mutex_);
  bool RefusedByIsolateRule() const;
  void RunTask(uint64_t id, QueuedTask& task);
  void DropQueue();

  struct PassBatch;
  // Fills `batch` with messages due before `now` whose ids are at most
  // `max_id`; false when none is.
  bool TakeDueBatch(int64_t now, uint64_t max_id, PassBatch& batch) HB_REQUIRES(mutex_);
  void LinkBatch(PassBatch& batch) HB_REQUIRES(mutex_);
  void UnlinkBatch(PassBatch& batch) HB_REQUIRES(mutex_);
  // Takes the unstarted batched message `task_id` out of a running pass.
  bool RemoveFromBatches(uint64_t task_id, QueuedTask* removed) HB_REQUIRES(mutex_);

  const std::string name_;
  const bool isolate_;
  std::atomic<bool> quit_{false};  // set under mutex_, read anywhere

  SpinningMutex mutex_;
  uint64_t last_id_ HB_GUARDED_BY(mutex_) = 0;
  TaskQueue queue_ HB_GUARDED_BY(mutex_);
  // The batches of the passes running now, innermost first (a message may
  // run a nested pass).
  PassBatch* batches_ HB_GUARDED_BY(mutex_) = nullptr;

  OwningThreadChecker looper_thread_;
  std::weak_ptr<Watchdog> watchdog_ HB_GUARDED_BY(looper_thread_);
  // The batch the next outermost pass uses (looper's thread only).
  std::unique_ptr<PassBatch> spare_batch_;
};

}  // namespace base::threading

#endif  // CORE_THREADING_MESSAGE_LOOPER_IMPL_H_
