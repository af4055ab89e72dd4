#ifndef COMMON_INCLUDE_EMPTY_MUTEX_H_
#define COMMON_INCLUDE_EMPTY_MUTEX_H_

// A mutex type whose lock and unlock do nothing. It fits the templates that
// take a mutex type (StateHolder, ErrorHolder) when the owner already
// serialises every use, for example by touching the object from one thread
// only. It provides no exclusion at all.

namespace base {

class empty_mutex {
 public:
  constexpr empty_mutex() noexcept = default;
  empty_mutex(const empty_mutex&) = delete;
  empty_mutex& operator=(const empty_mutex&) = delete;

  void lock() noexcept {}
  bool try_lock() noexcept { return true; }
  void unlock() noexcept {}
};

}  // namespace base

#endif  // COMMON_INCLUDE_EMPTY_MUTEX_H_
