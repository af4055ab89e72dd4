#ifndef TESTS_SUPPORT_WAIT_H_
#define TESTS_SUPPORT_WAIT_H_

// Waiting in tests for work that other threads (or the calling thread's own
// window pump) do. Every wait is generous and never an upper time bound: a
// wait that runs out is a failure of the test, not a measurement.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/message_window.h"

namespace hbtest {

// Generous: the machine is shared with other builds.
inline constexpr std::chrono::seconds kLongWait{60};

// Pumps the calling thread's window messages (the work of the looper bound to
// it, when it is the main looper's thread) until `done` holds; false if it
// still does not after `timeout`.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = kLongWait) {
  return platform::window::RunUntil(done, timeout);
}

// Polls `done` from the calling thread until it holds; false if it still does
// not after `timeout`. For state that nothing signals.
inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = kLongWait) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A one-shot latch. Thread-safe.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // True once open; false if it is still closed after `timeout`.
  bool Wait(std::chrono::milliseconds timeout = kLongWait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Values that callbacks hand over on any thread, in the order they arrived,
// for the test thread to wait on and read. Thread-safe.
template <typename T>
class Recorder {
 public:
  void Add(T value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(std::move(value));
    changed_.notify_all();
  }

  // True once at least `count` values are in; false after `timeout`.
  bool WaitForCount(size_t count, std::chrono::milliseconds timeout = kLongWait) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return values_.size() >= count; });
  }

  // The `nth` (from 1) value that satisfies `match`, once it is in; nullopt
  // after `timeout`.
  std::optional<T> WaitFor(const std::function<bool(const T&)>& match, size_t nth = 1,
                           std::chrono::milliseconds timeout = kLongWait) const {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<T> found;
    changed_.wait_for(lock, timeout, [&] {
      found = NthMatch(match, nth);
      return found.has_value();
    });
    return found;
  }

  std::vector<T> values() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.size();
  }
  bool empty() const { return size() == 0; }

 private:
  // Requires mutex_.
  std::optional<T> NthMatch(const std::function<bool(const T&)>& match, size_t nth) const {
    size_t seen = 0;
    for (const T& value : values_) {
      if (match(value) && ++seen == nth) return value;
    }
    return std::nullopt;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<T> values_;
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_WAIT_H_
