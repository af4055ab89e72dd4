#ifndef TESTS_CORE_THREADING_RUNNING_LOOPER_H_
#define TESTS_CORE_THREADING_RUNNING_LOOPER_H_

// A MessageLooperDefault made and run on a thread of its own, as a looper
// thread does, plus small helpers to wait for work on it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/threading/message_looper_default.h"

namespace hbtest {

// Generous: the machine is shared with other builds.
inline constexpr std::chrono::seconds kLongWait{60};

template <typename LooperType>
class BasicRunningLooper {
 public:
  explicit BasicRunningLooper(const char* name = "test", bool isolate = false) {
    std::promise<void> ready;
    thread_ = std::thread([this, name, isolate, &ready] {
      looper_ = std::make_shared<LooperType>(name, isolate);
      ready.set_value();
      looper_->Run();
    });
    ready.get_future().wait();
  }
  ~BasicRunningLooper() { Stop(); }
  BasicRunningLooper(const BasicRunningLooper&) = delete;
  BasicRunningLooper& operator=(const BasicRunningLooper&) = delete;

  const std::shared_ptr<LooperType>& looper() const { return looper_; }

  // Quits and joins; Run has returned afterwards.
  void Stop() {
    if (!thread_.joinable()) return;
    looper_->PostQuit();
    thread_.join();
  }
  // Waits for Run to return after someone else asked the looper to quit.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // Runs `fn` on the looper's thread and waits for it.
  void RunSync(const std::function<void()>& fn) {
    std::promise<void> done;
    looper_->PostRunnable(
        [&] {
          fn();
          done.set_value();
        },
        0);
    done.get_future().wait();
  }

 private:
  std::shared_ptr<LooperType> looper_;
  std::thread thread_;
};

using RunningLooper = BasicRunningLooper<base::threading::MessageLooperDefault>;

// A one-shot latch with a generous wait.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, kLongWait, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace hbtest

#endif  // TESTS_CORE_THREADING_RUNNING_LOOPER_H_
