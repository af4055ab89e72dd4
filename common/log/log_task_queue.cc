#include "common/log/log_task_queue.h"

#include <chrono>
#include <utility>

#include "common/log/brief_mutex_lock.h"
#include "platform/current_thread.h"

namespace base::log {

LogTaskQueue::LogTaskQueue() : worker_([this] { Run(); }), worker_id_(worker_.get_id()) {}

bool LogTaskQueue::IsWorkerThread() const { return std::this_thread::get_id() == worker_id_; }

LogTaskQueue::~LogTaskQueue() { Stop(); }

bool LogTaskQueue::Post(Task task) {
  bool wake = false;
  {
    BriefMutexLock lock(mutex_);
    if (stop_) return false;
    tasks_.push_back(std::move(task));
    posted_.store(true, std::memory_order_relaxed);
    wake = idle_;
    idle_ = false;
  }
  // Only an idle worker needs the wake-up; a busy one finds the task when it
  // takes the next batch.
  if (wake) wake_.Signal();
  return true;
}

void LogTaskQueue::Stop() {
  {
    MutexLock lock(mutex_);
    stop_ = true;
  }
  wake_.Signal();
  MutexLock join_lock(join_mutex_);
  if (worker_.joinable()) worker_.join();
}

bool LogTaskQueue::stopped() const {
  MutexLock lock(mutex_);
  return stop_;
}

void LogTaskQueue::SpinForNextTask() const {
  constexpr auto kSpinTime = std::chrono::microseconds(20);
  constexpr int kPausesPerClockRead = 16;
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  while (!posted_.load(std::memory_order_relaxed)) {
    for (int i = 0; i < kPausesPerClockRead; ++i) CpuRelax();
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

void LogTaskQueue::Run() {
  platform::SetCurrentThreadName("hb.log");
  std::vector<Task> batch;
  BriefMutexLock lock(mutex_);
  for (;;) {
    if (!tasks_.empty()) {
      batch.swap(tasks_);
      posted_.store(false, std::memory_order_relaxed);
      lock.Unlock();
      for (Task& task : batch) task();
      batch.clear();
      SpinForNextTask();
      lock.Lock();
      continue;
    }
    // The queue is empty here, so a stop ends the worker only after every
    // accepted task has run.
    if (stop_) return;
    idle_ = true;
    while (!stop_ && tasks_.empty()) wake_.Wait(mutex_);
    idle_ = false;
  }
}

}  // namespace base::log
