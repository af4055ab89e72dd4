#ifndef TESTS_CORE_THREADING_RUNNING_LOOPER_H_
#define TESTS_CORE_THREADING_RUNNING_LOOPER_H_

// A MessageLooperDefault made and run on a thread of its own, as a looper
// thread does. The wait helpers (kLongWait, Gate, ...) come with it.

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "core/threading/message_looper_default.h"
#include "tests/support/wait.h"

namespace hbtest {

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

}  // namespace hbtest

#endif  // TESTS_CORE_THREADING_RUNNING_LOOPER_H_
