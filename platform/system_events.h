#ifndef PLATFORM_SYSTEM_EVENTS_H_
#define PLATFORM_SYSTEM_EVENTS_H_

#include <cstdint>

#include "common/include/base_export.h"

// Power, lid and session events as the desktop broadcasts them. Linux tells
// a user process none of these in the same form, so the host (or a test)
// reports them here and they travel as system notifications of the message
// window stand-in: every window registered with
// platform::window::RegisterForSystemNotifications receives them on its own
// thread while that thread pumps.
//
// Thread rules: every Post call may come from any thread and never blocks on
// the receivers. Each answers how many windows it was posted to.
namespace platform::power {

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];

  bool operator==(const Guid&) const = default;
};

// GUID_LIDSWITCH_STATE_CHANGE {BA3E0F4D-B817-4094-A2D1-D56379E6A0F3}.
constexpr Guid kLidSwitchStateChange{
    0xBA3E0F4D, 0xB817, 0x4094, {0xA2, 0xD1, 0xD5, 0x63, 0x79, 0xE6, 0xA0, 0xF3}};

// The record a power-setting change points to (lparam of the broadcast):
// the setting, the length of its data, then the data (one 32-bit value for
// the lid switch: 0 closed, anything else open).
struct PowerSetting {
  Guid setting;
  uint32_t data_length;
  uint32_t data;
};

// Power-broadcast wparam values (message kPowerBroadcastMessage).
constexpr uint64_t kSuspend = 0x4;
constexpr uint64_t kResumeAutomatic = 0x12;
constexpr uint64_t kPowerSettingChange = 0x8013;
// Session-change wparam values (message kSessionChangeMessage).
constexpr uint64_t kSessionLock = 7;
constexpr uint64_t kSessionUnlock = 8;

HB_EXPORT int PostSuspend();
HB_EXPORT int PostResumeAutomatic();
// A copy of the record travels with each queued message; the receiver sees
// its address as lparam while the message is handled.
HB_EXPORT int PostPowerSettingChange(const Guid& setting, uint32_t value);
HB_EXPORT int PostLidSwitch(bool open);
HB_EXPORT int PostSessionLock();
HB_EXPORT int PostSessionUnlock();

}  // namespace platform::power

#endif  // PLATFORM_SYSTEM_EVENTS_H_
