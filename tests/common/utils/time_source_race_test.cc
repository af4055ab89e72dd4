// test-label: threading
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "common/utils/time_util.h"
#include "tests/support/fake_clock.h"

namespace {

// A test's clock goes away while another thread keeps reading the time: the
// reader sees the fake or the system clock, never a destroyed one (the
// sanitizers catch the use after free).
TEST(TimeSourceRaceTest, ClockReplacedWhileAnotherThreadReads) {
  constexpr int64_t kFakeMsec = 1000;
  std::atomic<bool> stop{false};
  std::atomic<int> bad_readings{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const uint64_t now = util::time::GetTimestampMsec();
      if (now != static_cast<uint64_t>(kFakeMsec) && now < 1000000000000ull) bad_readings++;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    auto clock = std::make_unique<hbtest::FakeClock>(kFakeMsec);
    clock.reset();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad_readings.load(), 0);
}

}  // namespace
