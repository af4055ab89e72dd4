#ifndef COMMON_UTILS_TIME_SOURCE_H_
#define COMMON_UTILS_TIME_SOURCE_H_

#include <ctime>

// Internal: the two clocks behind util::time and the logger, replaceable so
// that tests can drive time instead of sleeping. Not exported.
namespace util::time::internal {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual timespec Wall() = 0;    // CLOCK_REALTIME
  virtual timespec Steady() = 0;  // CLOCK_BOOTTIME
};

// Installs a source (nullptr restores the system clocks) and returns once
// no thread reads the one it replaced. The source must be safe to call from
// any thread.
void SetTimeSourceForTesting(TimeSource* source);

timespec WallNow();
timespec SteadyNow();

inline int64_t ToMsec(const timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace util::time::internal

#endif  // COMMON_UTILS_TIME_SOURCE_H_
