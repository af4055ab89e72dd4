// The camera and microphone permission watcher.
#include <atomic>
#include <mutex>
#include <thread>

#include "common/utils/consent_keys.h"
#include "common/utils/device_info_util.h"
#include "common/utils/system_util.h"
#include "platform/current_thread.h"
#include "platform/registry.h"
#include "platform/registry_watcher.h"

namespace util::system {
namespace {

class DeviceMonitorImpl : public DeviceMonitor {
 public:
  DeviceMonitorImpl() = default;
  ~DeviceMonitorImpl() override { Stop(); }

  bool Start(Callback callback, void* context) override;
  bool Stop() override;

 private:
  void WatchLoop();

  std::mutex mutex_;  // serialises Start and Stop
  std::atomic<bool> stop_{false};
  std::unique_ptr<platform::registry::KeyChangeWatcher> watcher_;
  std::thread thread_;
  Callback callback_ = nullptr;
  void* context_ = nullptr;
};

bool DeviceMonitorImpl::Start(Callback callback, void* context) {
  if (!util::deviceinfo::IsWin10OrLater()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return false;  // already running
  stop_ = false;
  callback_ = callback;
  context_ = context;
  if (callback == nullptr) return false;

  using platform::registry::Hive;
  using platform::registry::Key;
  std::vector<Key> keys;
  if (auto consent = Key::Open(Hive::kCurrentUser, kConsentStoreKey)) keys.push_back(*consent);
  if (auto global = Key::Open(Hive::kCurrentUser, kDeviceAccessGlobalKey)) keys.push_back(*global);
  // With neither key the watcher thread would end at once; start it anyway so
  // Start answers as it does with a registry.
  watcher_ = platform::registry::KeyChangeWatcher::Create(keys);
  if (!watcher_) return false;
  bool have_keys = !keys.empty();
  try {
    thread_ = std::thread([this, have_keys] {
      platform::SetCurrentThreadName("device.monitor");
      if (have_keys) WatchLoop();
    });
  } catch (const std::system_error&) {
    watcher_.reset();
    return false;
  }
  return true;
}

void DeviceMonitorImpl::WatchLoop() {
  while (!stop_.load()) {
    if (!watcher_->Wait()) return;
    if (stop_.load()) return;
    callback_(context_);
  }
}

bool DeviceMonitorImpl::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  if (watcher_) watcher_->Interrupt();
  if (thread_.joinable()) thread_.join();
  watcher_.reset();
  return true;
}

}  // namespace

std::unique_ptr<DeviceMonitor> CreateDeviceMonitor() {
  return std::make_unique<DeviceMonitorImpl>();
}

}  // namespace util::system
