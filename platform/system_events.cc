/*
 * Packs each power, lid or session event into a message number and wparam and posts it as a system
 * notification, handing back the count that call answers. Only a setting change carries a record
 * besides.
 */
#include "platform/system_events.h"

#include <memory>

#include "platform/message_window.h"

namespace platform::power {
namespace {

int PostPower(uint64_t wparam) {
  return window::PostSystemNotification(window::kPowerBroadcastMessage, wparam, 0);
}

int PostSession(uint64_t wparam) {
  return window::PostSystemNotification(window::kSessionChangeMessage, wparam, 0);
}

}  // namespace

int PostSuspend() { return PostPower(kSuspend); }

int PostResumeAutomatic() { return PostPower(kResumeAutomatic); }

int PostPowerSettingChange(const Guid& setting, uint32_t value) {
  // Shared ownership lets the record outlive this call while messages are queued; data_length is
  // 4, the size of the value.
  auto record = std::make_shared<const PowerSetting>(
      PowerSetting{setting, static_cast<uint32_t>(sizeof(uint32_t)), value});
  return window::PostSystemNotification(window::kPowerBroadcastMessage, kPowerSettingChange, 0,
                                        record);
}

int PostLidSwitch(bool open) { return PostPowerSettingChange(kLidSwitchStateChange, open ? 1 : 0); }

int PostSessionLock() { return PostSession(kSessionLock); }

int PostSessionUnlock() { return PostSession(kSessionUnlock); }

}  // namespace platform::power
