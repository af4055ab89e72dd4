#ifndef TESTS_SUPPORT_FAKE_CLOCK_H_
#define TESTS_SUPPORT_FAKE_CLOCK_H_

#include <atomic>
#include <cstdint>
#include <ctime>

#include "common/utils/time_source.h"

namespace hbtest {

// Drives the wall and steady clocks of util::time and the logger while it
// is installed (from construction to destruction). Any thread may read or
// move it. Optionally every wall reading advances the clock by a step, to
// show code that reads the clock more than once.
class FakeClock : public util::time::internal::TimeSource {
 public:
  explicit FakeClock(int64_t wall_msec = 0, int64_t steady_msec = 1000000);
  ~FakeClock() override;
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  // UTC+8 calendar time given as fields (month 1..12).
  static int64_t BeijingMsec(int year, int month, int day, int hour, int minute, int second,
                             int msec);

  void SetWallMsec(int64_t msec) { wall_msec_ = msec; }
  void AdvanceMsec(int64_t msec);  // both clocks
  void AdvanceWallMsec(int64_t msec) { wall_msec_ += msec; }
  void SetWallStepPerReadMsec(int64_t step) { wall_step_ = step; }

  timespec Wall() override;
  timespec Steady() override;

 private:
  static timespec FromMsec(int64_t msec);

  std::atomic<int64_t> wall_msec_;
  std::atomic<int64_t> steady_msec_;
  std::atomic<int64_t> wall_step_{0};
};

}  // namespace hbtest

#endif  // TESTS_SUPPORT_FAKE_CLOCK_H_
