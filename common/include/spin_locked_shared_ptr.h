#ifndef COMMON_INCLUDE_SPIN_LOCKED_SHARED_PTR_H_
#define COMMON_INCLUDE_SPIN_LOCKED_SHARED_PTR_H_

// The slot in which a wrapper keeps its implementation object: a shared
// pointer behind a 32-bit spin lock. A wrapper reaches its implementation
// with Load() for every forwarded call, so a call racing with the wrapper's
// destruction finds either the live object or an empty slot:
//
//   if (auto impl = impl_.Load()) impl->Start();
//
// Thread safety: any thread may Load, Store, Take, copy or assign at any
// time; each is atomic with respect to the others. The lock is held only for
// the pointer copy or move; a pointer displaced by a store is released after
// the unlock, so the destructor of the released object may use the slot.

#include <memory>
#include <utility>

#include "common/include/spin_flag.h"
#include "common/include/thread_annotations.h"

namespace base {

template <typename T>
class SpinLockedSharedPtr {
 public:
  SpinLockedSharedPtr() = default;
  explicit SpinLockedSharedPtr(std::shared_ptr<T>&& pointer) { Store(std::move(pointer)); }
  // A new slot with its own lock word, holding a copy of other's pointer.
  SpinLockedSharedPtr(const SpinLockedSharedPtr& other) { Store(other.Load()); }
  // Takes other's pointer, leaving other empty.
  SpinLockedSharedPtr(SpinLockedSharedPtr&& other) { Store(other.Take()); }

  SpinLockedSharedPtr& operator=(const SpinLockedSharedPtr& other) {
    Store(other.Load());
    return *this;
  }
  SpinLockedSharedPtr& operator=(SpinLockedSharedPtr&& other) {
    if (this != &other) Store(other.Take());
    return *this;
  }

  ~SpinLockedSharedPtr() = default;

  // A copy of the held pointer; the slot keeps it.
  std::shared_ptr<T> Load() const {
    Lock();
    std::shared_ptr<T> copy = pointer_;
    Unlock();
    return copy;
  }

  // Moves the held pointer out and leaves the slot empty.
  std::shared_ptr<T> Take() {
    Lock();
    std::shared_ptr<T> taken = std::move(pointer_);
    pointer_.reset();
    Unlock();
    return taken;
  }

  // Replaces the held pointer; the previous one is released after the unlock.
  void Store(std::shared_ptr<T> pointer) {
    Lock();
    pointer_.swap(pointer);
    Unlock();
  }

 private:
  // Critical sections are a pointer copy or move.
  void Lock() const HB_ACQUIRE(lock_) { lock_.lock(); }
  void Unlock() const HB_RELEASE(lock_) { lock_.unlock(); }

  mutable SpinFlag lock_;
  std::shared_ptr<T> pointer_ HB_GUARDED_BY(lock_);
};

}  // namespace base

#endif  // COMMON_INCLUDE_SPIN_LOCKED_SHARED_PTR_H_
