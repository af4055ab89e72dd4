#ifndef COMMON_LOG_LOG_TASK_QUEUE_H_
#define COMMON_LOG_LOG_TASK_QUEUE_H_

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "common/include/mutex.h"
#include "common/include/thread_annotations.h"

namespace base::log {

// A first-in first-out queue of tasks run by one worker thread of its own,
// started by the constructor. Post and Stop may be called from any thread
// but the worker's own (Stop from the worker would join itself).
class LogTaskQueue {
 public:
  using Task = std::function<void()>;

  LogTaskQueue();
  ~LogTaskQueue();
  LogTaskQueue(const LogTaskQueue&) = delete;
  LogTaskQueue& operator=(const LogTaskQueue&) = delete;

  // Appends a task; false (and the task destroyed) once Stop has begun.
  bool Post(Task task);
  // Refuses later posts, lets the worker run every task accepted before, and
  // joins it. Later calls return at once.
  void Stop();
  bool stopped() const;
  // Whether the caller is the worker thread. Any thread.
  bool IsWorkerThread() const;

 private:
  void Run();
  // Right after a batch, waits a moment for the next task before the worker
  // sleeps: a burst of entries then finds it awake, since waking a sleeping
  // worker costs the poster a system call. Returns early once a task came.
  void SpinForNextTask() const;

  mutable Mutex mutex_;
  CondVar wake_;
  // First in, first out; the worker swaps the whole list out, and the two
  // lists keep their capacity, so posting allocates nothing once warm.
  std::vector<Task> tasks_ HB_GUARDED_BY(mutex_);
  bool stop_ HB_GUARDED_BY(mutex_) = false;
  bool idle_ HB_GUARDED_BY(mutex_) = false;  // the worker waits on wake_
  // Set by Post, cleared when the worker takes the tasks; read without the
  // lock while the worker spins.
  std::atomic<bool> posted_{false};
  Mutex join_mutex_;
  std::thread worker_ HB_GUARDED_BY(join_mutex_);
  const std::thread::id worker_id_;
};

}  // namespace base::log

#endif  // COMMON_LOG_LOG_TASK_QUEUE_H_
