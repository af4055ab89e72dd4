#ifndef PLATFORM_POWER_STATUS_H_
#define PLATFORM_POWER_STATUS_H_

#include <cstdint>

// The power status as the library reads it, from the power supplies under
// /sys/class/power_supply. Any thread.
namespace platform {

struct PowerStatus {
  // 0 offline (on battery), 1 online, 255 unknown.
  uint8_t ac_line_status = 255;
  // 1 high (above 66 %), 2 low (below 33 %), 4 critical (below 5 %), plus 8
  // while charging; 128 without a battery; 255 unknown.
  uint8_t battery_flag = 255;
  // 0..100, 255 when unknown.
  uint8_t battery_life_percent = 255;
};

// False when the power supplies cannot be read at all.
bool ReadPowerStatus(PowerStatus& status);

}  // namespace platform

#endif  // PLATFORM_POWER_STATUS_H_
