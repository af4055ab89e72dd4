#ifndef COMMON_UTILS_TIME_UTIL_H_
#define COMMON_UTILS_TIME_UTIL_H_

#include <cstdint>
#include <ctime>
#include <mutex>

#include "common/include/base_export.h"

// Clocks, calendar breakdowns and the process-wide server time. Every
// function may be called from any thread. Calendar records hold the full year
// in tm_year and the month 1..12 in tm_mon; the other fields are as the C
// library fills them.
namespace util::time {

// The clock that measures the time elapsed since the server time was set.
enum ClockType : int {
  kClockSystem = 0,  // the wall clock
  kClockSteady = 1,  // the steady clock (keeps counting across a suspend)
};

// System time in whole seconds / milliseconds since the epoch.
HB_EXPORT uint64_t GetTimestamp();
HB_EXPORT uint64_t GetTimestampMsec();
// Steady clock in whole milliseconds; arbitrary origin, never goes back.
HB_EXPORT uint64_t GetTickTimestampMsec();

// The instant in the machine's local time zone.
HB_EXPORT struct tm MakeTime(uint64_t seconds);
// The instant at UTC+8 (fixed, no daylight saving).
HB_EXPORT struct tm MakeBeijingTime(uint64_t seconds);
// The instant at UTC + offset_seconds.
HB_EXPORT struct tm MakeTimeZoneTime(uint64_t seconds, int64_t offset_seconds);

// The server's time in milliseconds as the host last gave it; 0 unsets it.
HB_EXPORT void SetServerTimestamp(uint64_t server_msec);
// The server's current time: the set value plus the time elapsed since, on
// the given clock; the local system time while unset.
HB_EXPORT uint64_t GetServerTimestampMsec(ClockType clock);
HB_EXPORT uint64_t GetServerTimestamp(ClockType clock);

// The process-wide server time, made on first use and never destroyed.
class HB_EXPORT ServerTimestamp {
 public:
  static ServerTimestamp& GetInstance();
  virtual ~ServerTimestamp();

  void Set(uint64_t server_msec);
  uint64_t GetMsec(ClockType clock);

 private:
  ServerTimestamp();
  // Milliseconds since the setting, on the given clock; wraps when the
  // system clock was set back.
  uint64_t OffsetTimeStampMsec(ClockType clock);

  uint64_t server_msec_ = 0;
  int64_t steady_msec_at_set_ = 0;
  int64_t system_msec_at_set_ = 0;
  std::recursive_mutex mutex_;
};

}  // namespace util::time

#endif  // COMMON_UTILS_TIME_UTIL_H_
