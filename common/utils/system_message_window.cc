#include "common/utils/system_message_window.h"

#include <mutex>

#include "common/log/logging.h"
#include "platform/system_events.h"

namespace util::applifecycle {
namespace {

namespace window = platform::window;

constexpr char kWindowClass[] = "SystemMessageWindowClass";
constexpr uint32_t kSettingChangeMessage = 0x001A;  // WM_SETTINGCHANGE

}  // namespace

SystemMessageWindow& SystemMessageWindow::GetInstance() {
  static std::once_flag once;
  static SystemMessageWindow* instance = nullptr;
  std::call_once(once, [] { instance = new SystemMessageWindow(); });
  return *instance;
}

bool SystemMessageWindow::CreateMessageWindow() {
  static std::once_flag class_once;
  std::call_once(class_once, [] {
    window::RegisterWindowClass(
        kWindowClass, [](window::WindowHandle handle, uint32_t message, uint64_t wparam,
                         int64_t lparam, const void* payload) {
          return GetInstance().ProcessWindowMessage(handle, message, wparam, lparam, payload);
        });
  });
  std::lock_guard<std::mutex> lock(mutex_);
  if (window_ != window::kNoWindow && window::IsWindowAlive(window_)) return true;
  window_ = window::CreateMessageWindow(kWindowClass);
  if (window_ == window::kNoWindow) return false;
  // Both registrations of the desktop (lid switch, own session) are one here.
  registered_for_notifications_ = window::RegisterForSystemNotifications(window_);
  return true;
}

void SystemMessageWindow::DestroyMessageWindow() {
  std::map<uint32_t, std::vector<Entry>> dropped;  // released outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  dropped.swap(callbacks_);
  if (window_ == window::kNoWindow) return;
  if (registered_for_notifications_) window::UnregisterForSystemNotifications(window_);
  registered_for_notifications_ = false;
  window::DestroyMessageWindow(window_);
  window_ = window::kNoWindow;
}

void SystemMessageWindow::AddEventCallback(uint32_t event, uint64_t owner, EventCallback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Entry>& entries = callbacks_[event];
  for (const Entry& entry : entries) {
    if (entry.owner == owner) return;
  }
  entries.push_back({owner, std::make_shared<EventCallback>(std::move(callback))});
}

void SystemMessageWindow::DispatchEvent(uint32_t event, uint64_t wparam, int64_t lparam) {
  std::vector<std::weak_ptr<EventCallback>> snapshot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = callbacks_.find(event);
    if (it == callbacks_.end()) return;
    for (const Entry& entry : it->second) snapshot.push_back(entry.callback);
  }
  for (const std::weak_ptr<EventCallback>& weak : snapshot) {
    if (std::shared_ptr<EventCallback> callback = weak.lock()) (*callback)(wparam, lparam);
  }
}

int64_t SystemMessageWindow::OnPowerBroadCast(uint64_t wparam, int64_t lparam) {
  uint32_t event = 0;
  if (wparam == platform::power::kPowerSettingChange) {
    const auto* record = reinterpret_cast<const platform::power::PowerSetting*>(lparam);
    if (record == nullptr || !(record->setting == platform::power::kLidSwitchStateChange)) {
      return 0;
    }
    event = record->data != 0 ? kSystemEventLidOpened : kSystemEventLidClosed;
  } else if (wparam == platform::power::kResumeAutomatic) {
    HB_LOG_INFO << "kSystemEventWakeUp";
    event = kSystemEventWakeUp;
  } else if (wparam == platform::power::kSuspend) {
    HB_LOG_INFO << "kSystemEventSleep";
    event = kSystemEventSleep;
  } else {
    return 0;
  }
  DispatchEvent(event, wparam, lparam);
  return 0;
}

int64_t SystemMessageWindow::OnSessionChange(uint64_t wparam, int64_t lparam) {
  if (wparam == platform::power::kSessionLock) {
    DispatchEvent(kSystemEventSessionLock, wparam, lparam);
    HB_LOG_INFO << "kSystemEventSessionLock";
  } else if (wparam == platform::power::kSessionUnlock) {
    DispatchEvent(kSystemEventSessionUnLock, wparam, lparam);
    HB_LOG_INFO << "kSystemEventSessionUnLock";
  }
  return 0;
}

window::WindowHandle SystemMessageWindow::native_window() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return window_;
}

int64_t SystemMessageWindow::ProcessWindowMessage(window::WindowHandle handle, uint32_t message,
                                                  uint64_t wparam, int64_t lparam,
                                                  const void* payload) {
  // A window left behind by a destroy from the wrong thread stays silent.
  if (handle != native_window()) return 0;
  switch (message) {
    case window::kPowerBroadcastMessage:
      // The queued copy of the record stands where the desktop's pointer is.
      if (payload != nullptr) lparam = reinterpret_cast<int64_t>(payload);
      return OnPowerBroadCast(wparam, lparam);
    case window::kSessionChangeMessage:
      return OnSessionChange(wparam, lparam);
    case kSettingChangeMessage:
    default:
      return 0;  // the rest, WM_USER and up included, is handled by doing nothing
  }
}

}  // namespace util::applifecycle
