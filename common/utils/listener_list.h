#ifndef COMMON_UTILS_LISTENER_LIST_H_
#define COMMON_UTILS_LISTENER_LIST_H_

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// Internal: the listeners of a manager whose events run on one thread while
// other threads add and remove listeners. Listeners are raw pointers, in
// registration order, without duplicates or nulls; the list owns none.
//
// Notify calls a snapshot outside the mutex, so listeners may add or remove
// listeners (themselves included) from inside their call. Remove and Clear
// from another thread wait until a notification in progress has returned,
// so once they return the listener is never called again; a listener must
// therefore not wait for a thread that is removing listeners. Clear also
// ends a notification in progress before its next call.
//
// Thread safety: every operation may be called from any thread.
namespace util::internal {

template <typename Listener>
class ListenerList {
 public:
  // False for null and for a listener already registered.
  bool Add(Listener* listener) {
    if (listener == nullptr) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
      return false;
    }
    listeners_.push_back(listener);
    return true;
  }

  // False when the listener is not registered.
  bool Remove(Listener* listener) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end()) return false;
    listeners_.erase(it);
    WaitForOtherNotifier(lock);
    return true;
  }

  void Clear() {
    std::unique_lock<std::mutex> lock(mutex_);
    listeners_.clear();
    ++generation_;
    WaitForOtherNotifier(lock);
  }

  bool Contains(Listener* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
  }

  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.size();
  }

  // Calls `call(listener)` for each listener of a snapshot taken now, in
  // registration order. Nested notifications on the same thread are allowed.
  template <typename Call>
  void Notify(Call&& call) {
    std::vector<Listener*> snapshot;
    uint64_t generation;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      snapshot = listeners_;
      generation = generation_;
      if (depth_++ == 0) notifier_ = std::this_thread::get_id();
    }
    for (Listener* listener : snapshot) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_) break;
      }
      call(listener);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (--depth_ == 0) {
      notifier_ = std::thread::id();
      idle_.notify_all();
    }
  }

 private:
  // A notification on this very thread is the caller's own frame: waiting
  // for it would never end.
  void WaitForOtherNotifier(std::unique_lock<std::mutex>& lock) {
    idle_.wait(lock, [this] { return depth_ == 0 || notifier_ == std::this_thread::get_id(); });
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<Listener*> listeners_;
  uint64_t generation_ = 0;
  int depth_ = 0;
  std::thread::id notifier_;
};

}  // namespace util::internal

#endif  // COMMON_UTILS_LISTENER_LIST_H_
