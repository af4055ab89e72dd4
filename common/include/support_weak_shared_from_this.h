#ifndef COMMON_INCLUDE_SUPPORT_WEAK_SHARED_FROM_THIS_H_
#define COMMON_INCLUDE_SUPPORT_WEAK_SHARED_FROM_THIS_H_

// Base of the objects that are owned by std::shared_ptr and post work to
// loopers. A posted task captures weak_from_this() and returns at once when
// the weak reference no longer locks:
//
//   looper->PostRunnable([weak = weak_from_this()] {
//     if (auto self = weak.lock()) self->DoWork();
//   }, 0);
//
// weak_from_this() is made from shared_from_this(), so it throws
// std::bad_weak_ptr on an object that no shared pointer owns (inside its
// constructor, or while its last owner is destroying it). Code that may run
// in those moments calls weak_from_this_nothrow(), which answers an empty
// reference then.
//
// Thread safety: as std::enable_shared_from_this; any thread may call it
// while some owner keeps the object alive.

#include <memory>

namespace base {

template <typename T>
class support_weak_shared_from_this : public std::enable_shared_from_this<T> {
 public:
  std::weak_ptr<T> weak_from_this() { return std::weak_ptr<T>(this->shared_from_this()); }
  std::weak_ptr<const T> weak_from_this() const {
    return std::weak_ptr<const T>(this->shared_from_this());
  }
  std::weak_ptr<T> weak_from_this_nothrow() noexcept {
    return std::enable_shared_from_this<T>::weak_from_this();
  }
  std::weak_ptr<const T> weak_from_this_nothrow() const noexcept {
    return std::enable_shared_from_this<T>::weak_from_this();
  }

 protected:
  // Copying never copies the weak self-reference (the base makes sure).
  support_weak_shared_from_this() noexcept = default;
  support_weak_shared_from_this(const support_weak_shared_from_this&) noexcept = default;
  support_weak_shared_from_this& operator=(const support_weak_shared_from_this&) noexcept = default;
  support_weak_shared_from_this& operator=(support_weak_shared_from_this&&) noexcept = default;
  ~support_weak_shared_from_this() = default;
};

}  // namespace base

#endif  // COMMON_INCLUDE_SUPPORT_WEAK_SHARED_FROM_THIS_H_
