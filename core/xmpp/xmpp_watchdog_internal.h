#ifndef CORE_XMPP_XMPP_WATCHDOG_INTERNAL_H_
#define CORE_XMPP_XMPP_WATCHDOG_INTERNAL_H_

// The watchdog's timing, internal to the library (tests reach it through the
// static archive). The defaults are what ships; each watchdog reads the
// settings once, when it is created. Any thread.

#include <cstdint>
#include <vector>

namespace base::xmpp::internal {

struct WatchDogSettings {
  uint64_t authorize_timeout_ms = 30000;
  // Strictly rising, positive.
  std::vector<uint64_t> up_ladder = {8000, 13000, 21000, 34000, 55000, 75000};
  // Strictly falling, ending at 0.
  std::vector<uint64_t> down_ladder = {75000, 55000, 25000, 13000, 7000, 3000, 0};
  uint64_t shake_gap_ms = 2000;
};

// False, and the settings stay as they were, unless the login time-out and
// the gap are positive, the up ladder strictly rises from above 0 and the
// down ladder strictly falls to 0.
bool SetWatchDogSettings(const WatchDogSettings& settings);
WatchDogSettings GetWatchDogSettings();
void ResetWatchDogSettings();

// The first entry above `interval`, else the last entry.
uint64_t StepUp(const std::vector<uint64_t>& ladder, uint64_t interval);
// The first entry below `interval`, else the last entry.
uint64_t StepDown(const std::vector<uint64_t>& ladder, uint64_t interval);

}  // namespace base::xmpp::internal

#endif  // CORE_XMPP_XMPP_WATCHDOG_INTERNAL_H_
