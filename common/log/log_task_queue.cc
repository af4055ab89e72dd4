#include "common/log/log_task_queue.h"

#include <utility>

#include "platform/current_thread.h"

namespace base::log {

LogTaskQueue::LogTaskQueue() : worker_([this] { Run(); }), worker_id_(worker_.get_id()) {}

bool LogTaskQueue::IsWorkerThread() const { return std::this_thread::get_id() == worker_id_; }

LogTaskQueue::~LogTaskQueue() { Stop(); }

bool LogTaskQueue::Post(Task task) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return false;
    tasks_.push_back(std::move(task));
    wake = idle_;
    idle_ = false;
  }
  // Only an idle worker needs the wake-up; a busy one finds the task when it
  // takes the next batch.
  if (wake) wake_.notify_one();
  return true;
}

void LogTaskQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  std::lock_guard<std::mutex> join_lock(join_mutex_);
  if (worker_.joinable()) worker_.join();
}

bool LogTaskQueue::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

void LogTaskQueue::Run() {
  platform::SetCurrentThreadName("hb.log");
  std::vector<Task> batch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!tasks_.empty()) {
      batch.swap(tasks_);
      lock.unlock();
      for (Task& task : batch) task();
      batch.clear();
      lock.lock();
      continue;
    }
    // The queue is empty here, so a stop ends the worker only after every
    // accepted task has run.
    if (stop_) return;
    idle_ = true;
    wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
    idle_ = false;
  }
}

}  // namespace base::log
