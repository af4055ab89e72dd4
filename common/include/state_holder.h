#ifndef COMMON_INCLUDE_STATE_HOLDER_H_
#define COMMON_INCLUDE_STATE_HOLDER_H_

// An enumeration value guarded by a mutex, with compare-and-set style
// transitions. Classes that have a state derive from it:
//
//   class Connection : public base::StateHolder<ConnState, std::mutex> {
//     ...
//     if (!CompareAndSetState(ConnState::kIdle, ConnState::kConnecting)) return false;
//
// Thread safety: every operation but CurrentStateUnsafe, LockState and
// UnlockState takes the mutex for its whole duration, so any thread may call
// them. CurrentStateUnsafe reads without the mutex; it is meant for code that
// holds the mutex through LockState or owns the object alone, and the value
// is kept in an atomic so such a read is never torn. Over base::empty_mutex
// the holder gives no exclusion: the owner serialises every use.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace base {

template <typename State, typename Mutex = std::mutex>
class StateHolder {
 public:
  explicit StateHolder(State initial) : state_(initial) {}
  StateHolder(const StateHolder&) = delete;
  StateHolder& operator=(const StateHolder&) = delete;
  virtual ~StateHolder() = default;

  // Sets `desired` when the state equals `expected`; answers whether it did.
  bool CompareAndSetState(State expected, State desired) {
    std::lock_guard<Mutex> lock(mutex_);
    if (Read() != expected) return false;
    Write(desired);
    return true;
  }

  // Sets `desired` when the state differs from `unexpected`.
  bool UnequalAndSetState(State unexpected, State desired) {
    std::lock_guard<Mutex> lock(mutex_);
    if (Read() == unexpected) return false;
    Write(desired);
    return true;
  }

  // Sets `desired` unless the holder is in it already.
  bool SetIfNotInState(State desired) { return UnequalAndSetState(desired, desired); }

  // Returns the state it replaced.
  State SetState(State desired) {
    std::lock_guard<Mutex> lock(mutex_);
    State previous = Read();
    Write(desired);
    return previous;
  }

  bool IsInState(State s) {
    std::lock_guard<Mutex> lock(mutex_);
    return Read() == s;
  }

  bool IsNotInState(State s) {
    std::lock_guard<Mutex> lock(mutex_);
    return Read() != s;
  }

  State CurrentState() {
    std::lock_guard<Mutex> lock(mutex_);
    return Read();
  }

  State CurrentStateUnsafe() const { return state_.load(std::memory_order_acquire); }

  // For callers that need several steps under the mutex; between the two
  // use CurrentStateUnsafe and SetStateUnsafe.
  void LockState() { mutex_.lock(); }
  void UnlockState() { mutex_.unlock(); }
  // Writes without taking the mutex; the caller holds it (LockState) or owns
  // the object alone.
  void SetStateUnsafe(State desired) { Write(desired); }

  Mutex& mutex() { return mutex_; }

 private:
  static_assert(sizeof(State) == sizeof(std::int32_t), "the state is stored as 32 bits");

  State Read() const { return state_.load(std::memory_order_relaxed); }
  void Write(State s) { state_.store(s, std::memory_order_release); }

  std::atomic<State> state_;
  Mutex mutex_;
};

}  // namespace base

#endif  // COMMON_INCLUDE_STATE_HOLDER_H_
