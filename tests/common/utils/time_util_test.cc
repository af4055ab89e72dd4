/*
 * Checks calendar conversion, the wall and tick clocks, and the server time, which is a stored
 * reference plus the time elapsed since it was stored. Most clock tests build a FakeClock from a
 * wall time and, where it matters, a tick count, both in milliseconds, and then read it back
 * through the util::time functions. In the server tests the fake clock has to exist before
 * SetServerTimestamp, because elapsed time counts from the clock readings at that call.
 */
#include "common/utils/time_util.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"

namespace util::time {
namespace {

// Expected fields use the full year and months from 1, while weekday counts from Sunday as 0 and
// yearday from 0, so 29 February is yearday 59.
struct CalendarCase {
  const char* what;
  uint64_t seconds;
  int64_t offset;
  int year, month, day, hour, minute, second, weekday, yearday;
};

TEST(TimeUtilTest, CalendarAtFixedOffsets) {
  const CalendarCase cases[] = {
      {"epoch at UTC+8", 0, 28800, 1970, 1, 1, 8, 0, 0, 4, 0},
      {"UTC+8 day changes at 16:00 UTC", 57600, 28800, 1970, 1, 2, 0, 0, 0, 5, 1},
      {"negative offset", 3600, -3600, 1970, 1, 1, 0, 0, 0, 4, 0},
      {"leap day", 1709164800, 28800, 2024, 2, 29, 8, 0, 0, 4, 59},
      {"year end at UTC+8", 1704038399, 28800, 2023, 12, 31, 23, 59, 59, 0, 364},
      {"year start at UTC+8", 1704038400, 28800, 2024, 1, 1, 0, 0, 0, 1, 0},
  };
  for (const CalendarCase& c : cases) {
    // Rows at 28800 go through MakeBeijingTime and the negative row through MakeTimeZoneTime, so
    // one table covers both.
    struct tm t =
        c.offset == 28800 ? MakeBeijingTime(c.seconds) : MakeTimeZoneTime(c.seconds, c.offset);
    // A standard struct tm holds years since 1900 and months from 0. These results hold 2024 and 2
    // instead, so they must not go to mktime or strftime unchanged.
    EXPECT_EQ(t.tm_year, c.year) << c.what;
    EXPECT_EQ(t.tm_mon, c.month) << c.what;
    EXPECT_EQ(t.tm_mday, c.day) << c.what;
    EXPECT_EQ(t.tm_hour, c.hour) << c.what;
    EXPECT_EQ(t.tm_min, c.minute) << c.what;
    EXPECT_EQ(t.tm_sec, c.second) << c.what;
    EXPECT_EQ(t.tm_wday, c.weekday) << c.what;
    EXPECT_EQ(t.tm_yday, c.yearday) << c.what;
    EXPECT_EQ(t.tm_isdst, 0) << c.what;
  }
}

TEST(TimeUtilTest, BeijingTimeIgnoresTheMachineZone) {
  setenv("TZ", "America/New_York", 1);
  // The C library takes up the new TZ here. Local time at the epoch is then five hours behind UTC,
  // on the last evening of 1969.
  tzset();
  struct tm beijing = MakeBeijingTime(0);
  EXPECT_EQ(beijing.tm_hour, 8);
  struct tm local = MakeTime(0);
  EXPECT_EQ(local.tm_year, 1969);
  EXPECT_EQ(local.tm_mon, 12);
  EXPECT_EQ(local.tm_hour, 19);
}

TEST(TimeUtilTest, ClocksTruncateToTheirUnit) {
  hbtest::FakeClock clock(1234567, 42999);
  EXPECT_EQ(GetTimestamp(), 1234u);
  EXPECT_EQ(GetTimestampMsec(), 1234567u);
  EXPECT_EQ(GetTickTimestampMsec(), 42999u);
}

TEST(TimeUtilTest, RealClocksMoveForward) {
  uint64_t wall_ms = GetTimestampMsec();
  uint64_t tick = GetTickTimestampMsec();
  // Two reads can fall in the same millisecond, so equality has to pass.
  EXPECT_GE(GetTimestampMsec(), wall_ms);
  EXPECT_GE(GetTickTimestampMsec(), tick);
  EXPECT_GE(GetTimestamp(), wall_ms / 1000);
  EXPECT_GT(wall_ms, 1700000000000u);
}

TEST(ServerTimestampTest, UnsetFollowsTheSystemClock) {
  hbtest::FakeClock clock(5000123);
  EXPECT_EQ(GetServerTimestampMsec(kClockSystem), 5000123u);
  // With no server time set, even the steady choice answers with wall time.
  EXPECT_EQ(GetServerTimestampMsec(kClockSteady), 5000123u);
  EXPECT_EQ(GetServerTimestamp(kClockSteady), 5000u);
}

TEST(ServerTimestampTest, AddsTheElapsedTimeOfEitherClock) {
  hbtest::FakeClock clock(1700000000000, 77000);
  SetServerTimestamp(1000000);
  // AdvanceMsec moves both clocks, whereas AdvanceWallMsec moves just the wall clock.
  clock.AdvanceMsec(250);
  EXPECT_EQ(GetServerTimestampMsec(kClockSteady), 1000250u);
  EXPECT_EQ(GetServerTimestampMsec(kClockSystem), 1000250u);
  EXPECT_EQ(GetServerTimestamp(kClockSteady), 1000u);
  // The wall clock jumps; the steady clock does not.
  clock.AdvanceWallMsec(3600000);
  EXPECT_EQ(GetServerTimestampMsec(kClockSteady), 1000250u);
  EXPECT_EQ(GetServerTimestampMsec(kClockSystem), 4600250u);
}

TEST(ServerTimestampTest, WallClockSetBackWrapsBelowTheServerTime) {
  hbtest::FakeClock clock(1700000000000);
  SetServerTimestamp(1000000);
  clock.AdvanceWallMsec(-400);
  EXPECT_EQ(GetServerTimestampMsec(kClockSystem), 999600u);
  clock.AdvanceWallMsec(-2000000);
  // Below zero the 64-bit sum wraps around.
  EXPECT_EQ(GetServerTimestampMsec(kClockSystem), uint64_t{0} - 1000400u);
}

TEST(ServerTimestampTest, SettingZeroUnsets) {
  hbtest::FakeClock clock(9000000);
  SetServerTimestamp(1000000);
  EXPECT_EQ(GetServerTimestampMsec(kClockSteady), 1000000u);
  // Zero is the mark for unset, so it cannot be stored as a server time.
  SetServerTimestamp(0);
  EXPECT_EQ(GetServerTimestampMsec(kClockSteady), 9000000u);
}

TEST(ServerTimestampTest, UnknownClockLogsAFaultAndUsesTheSteadyClock) {
  hbtest::LogCapture capture;
  hbtest::FakeClock clock(1700000000000, 500);
  SetServerTimestamp(1000000);
  clock.AdvanceMsec(30);
  EXPECT_EQ(GetServerTimestampMsec(static_cast<ClockType>(7)), 1000030u);
  auto entries = capture.Entries();
  // A fatal assertion, because the lines below index the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 1);
  EXPECT_EQ(entries[0].message, "unexpected type 7");
  EXPECT_EQ(entries[0].function, "util::time::ServerTimestamp::OffsetTimeStampMsec");
}

}  // namespace
}  // namespace util::time
