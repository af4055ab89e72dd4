/*
 * Keeps one process-wide copy of the timing behind a guard, admits only ladders that obey the
 * rules, and finds the next step on them. The step functions call back() on the ladder, so they
 * rely on that check for one that is not empty.
 */
#include <algorithm>
#include <functional>

#include "common/include/guarded_value.h"
#include "core/xmpp/xmpp_watchdog_internal.h"

namespace base::xmpp::internal {
namespace {

base::GuardedValue<WatchDogSettings>& Settings() {
  static base::GuardedValue<WatchDogSettings> settings;
  return settings;
}

bool LaddersKeepTheRules(const WatchDogSettings& s) {
  const auto& up = s.up_ladder;
  const auto& down = s.down_ladder;
  if (up.empty() || up.front() == 0) return false;
  // Finds a neighbour pair that does not rise, so 8000, 8000 is refused as well as 8000, 5000.
  if (std::adjacent_find(up.begin(), up.end(), std::greater_equal<uint64_t>()) != up.end()) {
    return false;
  }
  if (down.size() < 2 || down.back() != 0) return false;
  return std::adjacent_find(down.begin(), down.end(), std::less_equal<uint64_t>()) == down.end();
}

}  // namespace

bool SetWatchDogSettings(const WatchDogSettings& settings) {
  if (settings.authorize_timeout_ms == 0 || settings.shake_gap_ms == 0) return false;
  if (!LaddersKeepTheRules(settings)) return false;
  Settings().Set(settings);
  return true;
}

WatchDogSettings GetWatchDogSettings() { return Settings().Get(); }

void ResetWatchDogSettings() { Settings().Set(WatchDogSettings()); }

uint64_t StepUp(const std::vector<uint64_t>& ladder, uint64_t interval) {
  // The interval need not be on the ladder: with the defaults 25000 goes to 34000, and 75000
  // stays.
  auto it = std::find_if(ladder.begin(), ladder.end(), [&](uint64_t v) { return v > interval; });
  return it != ladder.end() ? *it : ladder.back();
}

uint64_t StepDown(const std::vector<uint64_t>& ladder, uint64_t interval) {
  // With the defaults 34000, an up-ladder value, falls to 25000; 0 stays 0.
  auto it = std::find_if(ladder.begin(), ladder.end(), [&](uint64_t v) { return v < interval; });
  return it != ladder.end() ? *it : ladder.back();
}

}  // namespace base::xmpp::internal
