#include "common/utils/time_util.h"

#include <atomic>
#include <thread>

#include "common/log/logging.h"
#include "common/utils/time_source.h"

namespace util::time {
namespace internal {
namespace {

std::atomic<TimeSource*> s_time_source{nullptr};
// Readers inside an installed source: a replaced source is left alone only
// once none is, so a test's clock can go away while other threads log.
std::atomic<int> s_source_readers{0};

timespec ReadClock(clockid_t id) {
  timespec now{};
  clock_gettime(id, &now);
  return now;
}

// Reads `clock` of the installed source, or the system clock `id`.
timespec Read(timespec (TimeSource::*clock)(), clockid_t id) {
  if (s_time_source.load(std::memory_order_acquire) == nullptr) return ReadClock(id);
  s_source_readers.fetch_add(1);
  TimeSource* source = s_time_source.load();  // again, now that the setter waits for us
  const timespec now = source != nullptr ? (source->*clock)() : ReadClock(id);
  s_source_readers.fetch_sub(1);
  return now;
}

}  // namespace

void SetTimeSourceForTesting(TimeSource* source) {
  s_time_source.store(source);
  while (s_source_readers.load() != 0) std::this_thread::yield();
}

timespec WallNow() { return Read(&TimeSource::Wall, CLOCK_REALTIME); }

timespec SteadyNow() { return Read(&TimeSource::Steady, CLOCK_BOOTTIME); }

}  // namespace internal

namespace {

// The C record with the full year and the month 1..12.
struct tm BreakDown(int64_t seconds, struct tm* (*breakdown)(const time_t*, struct tm*)) {
  struct tm out {};
  time_t t = static_cast<time_t>(seconds);
  breakdown(&t, &out);
  out.tm_year += 1900;
  out.tm_mon += 1;
  return out;
}

}  // namespace

uint64_t GetTimestamp() { return static_cast<uint64_t>(internal::WallNow().tv_sec); }

uint64_t GetTimestampMsec() { return static_cast<uint64_t>(internal::ToMsec(internal::WallNow())); }

uint64_t GetTickTimestampMsec() {
  return static_cast<uint64_t>(internal::ToMsec(internal::SteadyNow()));
}

struct tm MakeTime(uint64_t seconds) {
  return BreakDown(static_cast<int64_t>(seconds), localtime_r);
}

struct tm MakeBeijingTime(uint64_t seconds) {
  return MakeTimeZoneTime(seconds, 28800);
}

struct tm MakeTimeZoneTime(uint64_t seconds, int64_t offset_seconds) {
  return BreakDown(static_cast<int64_t>(seconds) + offset_seconds, gmtime_r);
}

ServerTimestamp& ServerTimestamp::GetInstance() {
  static ServerTimestamp* instance = new ServerTimestamp();
  return *instance;
}

ServerTimestamp::ServerTimestamp() = default;
ServerTimestamp::~ServerTimestamp() = default;

void ServerTimestamp::Set(uint64_t server_msec) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  server_msec_ = server_msec;
  steady_msec_at_set_ = internal::ToMsec(internal::SteadyNow());
  system_msec_at_set_ = internal::ToMsec(internal::WallNow());
}

uint64_t ServerTimestamp::GetMsec(ClockType clock) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (server_msec_ == 0) return GetTimestampMsec();
  return server_msec_ + OffsetTimeStampMsec(clock);
}

uint64_t ServerTimestamp::OffsetTimeStampMsec(ClockType clock) {
  if (clock == kClockSystem) {
    return static_cast<uint64_t>(internal::ToMsec(internal::WallNow()) - system_msec_at_set_);
  }
  if (clock != kClockSteady) {
    HB_LOG_FAULT << "unexpected type " << static_cast<int>(clock);
  }
  return static_cast<uint64_t>(internal::ToMsec(internal::SteadyNow()) - steady_msec_at_set_);
}

void SetServerTimestamp(uint64_t server_msec) { ServerTimestamp::GetInstance().Set(server_msec); }

uint64_t GetServerTimestampMsec(ClockType clock) {
  return ServerTimestamp::GetInstance().GetMsec(clock);
}

uint64_t GetServerTimestamp(ClockType clock) { return GetServerTimestampMsec(clock) / 1000; }

}  // namespace util::time
