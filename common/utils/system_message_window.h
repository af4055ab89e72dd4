#ifndef COMMON_UTILS_SYSTEM_MESSAGE_WINDOW_H_
#define COMMON_UTILS_SYSTEM_MESSAGE_WINDOW_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/include/base_export.h"
#include "platform/message_window.h"

// The hidden window that receives the system's power-broadcast and
// session-change messages and turns them into numbered events.
//
// Thread rules: CreateMessageWindow and DestroyMessageWindow run on the
// thread that is to own the window; events are dispatched there while it
// pumps. AddEventCallback and GetInstance may be called from any thread.
namespace util::applifecycle {

enum SystemEvent : uint32_t {
  kSystemEventSessionLock = 1,
  kSystemEventLidClosed = 2,
  kSystemEventSessionUnLock = 3,
  kSystemEventLidOpened = 4,
  kSystemEventSleep = 5,
  kSystemEventWakeUp = 6,
};

class HB_EXPORT SystemMessageWindow {
 public:
  using EventCallback = std::function<void(uint64_t wparam, int64_t lparam)>;

  // The one instance, made on first use and never destroyed.
  static SystemMessageWindow& GetInstance();

  // Creates the native window on the calling thread and registers it for
  // power and session notifications; true when the window exists afterwards.
  bool CreateMessageWindow();
  // Drops every callback of every event, then destroys the native window.
  void DestroyMessageWindow();
  // An owner that already has a callback for the event keeps it; the new
  // one is dropped.
  void AddEventCallback(uint32_t event, uint64_t owner, EventCallback callback);
  // Calls the event's callbacks as registered when the dispatch began.
  void DispatchEvent(uint32_t event, uint64_t wparam, int64_t lparam);

  // The message handlers; lparam of a power-setting change is the address
  // of its platform::power::PowerSetting record. Both answer 0.
  int64_t OnPowerBroadCast(uint64_t wparam, int64_t lparam);
  int64_t OnSessionChange(uint64_t wparam, int64_t lparam);

  platform::window::WindowHandle native_window() const;

 private:
  struct Entry {
    uint64_t owner;
    std::shared_ptr<EventCallback> callback;
  };

  SystemMessageWindow() = default;
  virtual ~SystemMessageWindow() = default;
  int64_t ProcessWindowMessage(platform::window::WindowHandle window, uint32_t message,
                               uint64_t wparam, int64_t lparam, const void* payload);

  mutable std::mutex mutex_;
  platform::window::WindowHandle window_ = platform::window::kNoWindow;
  bool registered_for_notifications_ = false;
  std::map<uint32_t, std::vector<Entry>> callbacks_;
};

}  // namespace util::applifecycle

#endif  // COMMON_UTILS_SYSTEM_MESSAGE_WINDOW_H_
