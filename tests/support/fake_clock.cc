/*
 * Supplies settable millisecond clocks in place of the real time source from construction until
 * destruction.
 */
#include "tests/support/fake_clock.h"

namespace hbtest {

FakeClock::FakeClock(int64_t wall_msec, int64_t steady_msec)
    : wall_msec_(wall_msec), steady_msec_(steady_msec) {
  util::time::internal::SetTimeSourceForTesting(this);
}

FakeClock::~FakeClock() { util::time::internal::SetTimeSourceForTesting(nullptr); }

// timegm reads the fields as UTC, so eight hours (28800 s) come off: 1970-01-01 08:00:00 gives
// 28800 - 28800 = 0.
int64_t FakeClock::BeijingMsec(int year, int month, int day, int hour, int minute, int second,
                               int msec) {
  struct tm fields {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  int64_t utc_seconds = static_cast<int64_t>(timegm(&fields)) - 28800;
  return utc_seconds * 1000 + msec;
}

void FakeClock::AdvanceMsec(int64_t msec) {
  wall_msec_ += msec;
  steady_msec_ += msec;
}

// fetch_add returns the value before the step: from 1000 with step 5, readings are 1000, then
// 1005.
timespec FakeClock::Wall() { return FromMsec(wall_msec_.fetch_add(wall_step_)); }

timespec FakeClock::Steady() { return FromMsec(steady_msec_); }

// 1234 ms becomes 1 s and 234000000 ns.
timespec FakeClock::FromMsec(int64_t msec) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(msec / 1000);
  t.tv_nsec = static_cast<long>(msec % 1000) * 1000000;
  return t;
}

}  // namespace hbtest
