// The system side of the live network information: the first answer from
// the adapter list and the changes from the connectivity watcher, which
// reach the initialising thread through a hidden window.
#include <map>
#include <mutex>

#include "common/log/logging.h"
#include "common/utils/device_info_util.h"
#include "common/utils/network_info.h"

namespace util::networkinfo {
namespace {

namespace window = platform::window;

constexpr char kWindowClass[] = "NetworkChangeWindowClass";

// Which information a window belongs to, so that a message that outlives
// its subscriber finds nothing.
struct Subscribers {
  std::mutex mutex;
  std::map<window::WindowHandle, std::weak_ptr<INetworkInfo>> by_window;
};

Subscribers& TheSubscribers() {
  static Subscribers* subscribers = new Subscribers();
  return *subscribers;
}

std::shared_ptr<ActiveNetworkInfo> SubscriberOf(window::WindowHandle handle) {
  Subscribers& subscribers = TheSubscribers();
  std::lock_guard<std::mutex> lock(subscribers.mutex);
  auto it = subscribers.by_window.find(handle);
  if (it == subscribers.by_window.end()) return nullptr;
  return std::static_pointer_cast<ActiveNetworkInfo>(it->second.lock());
}

int64_t NetworkWindowProc(window::WindowHandle handle, uint32_t message, uint64_t wparam, int64_t,
                          const void*) {
  if (message != ActiveNetworkInfo::kConnectivityMessage) return 0;
  if (std::shared_ptr<ActiveNetworkInfo> info = SubscriberOf(handle)) {
    info->HandleNetworkChanged(static_cast<uint32_t>(wparam));
  }
  return 0;
}

}  // namespace

NetworkType ActiveNetworkInfo::InitialNetworkType() {
  // No adapter, or an unreadable list, counts as ethernet.
  return platform::network::FirstAdapterKind() == platform::network::AdapterKind::kWireless
             ? kNetworkTypeWifi
             : kNetworkTypeEthernet;
}

bool ActiveNetworkInfo::Subscribe() {
  if (!util::deviceinfo::IsVistaOrLater()) return false;
  if (window_.load() != window::kNoWindow) return true;
  static std::once_flag class_once;
  std::call_once(class_once, [] { window::RegisterWindowClass(kWindowClass, NetworkWindowProc); });
  window::WindowHandle handle = window::CreateMessageWindow(kWindowClass);
  if (handle == window::kNoWindow) return false;
  {
    Subscribers& subscribers = TheSubscribers();
    std::lock_guard<std::mutex> lock(subscribers.mutex);
    subscribers.by_window[handle] = weak_from_this_nothrow();
  }
  window_ = handle;
  if (!watcher_.Start(handle, kConnectivityMessage)) {
    Unsubscribe();  // silently, as any failed subscription: the first answer stays
    return false;
  }
  return true;
}

void ActiveNetworkInfo::Unsubscribe() {
  window::WindowHandle handle = window_.exchange(window::kNoWindow);
  if (handle == window::kNoWindow) return;
  {
    Subscribers& subscribers = TheSubscribers();
    std::lock_guard<std::mutex> lock(subscribers.mutex);
    subscribers.by_window.erase(handle);
  }
  watcher_.Stop();
  window::DestroyMessageWindow(handle);  // from another thread it stays, silent
}

bool ActiveNetworkInfo::OwnsWindow(window::WindowHandle handle) const {
  return handle != window::kNoWindow && window_.load() == handle;
}

void ActiveNetworkInfo::HandleNetworkChanged(uint32_t connectivity) {
  bool internet = (connectivity & (platform::network::kConnectivityIpv4Internet |
                                   platform::network::kConnectivityIpv6Internet)) != 0;
  HB_LOG_INFO << "connect = " << (internet ? 1 : 0);
  HB_LOG_INFO << "connectivity = " << connectivity;
  NetworkType type = connectivity != 0 ? kNetworkTypeEthernet : kNetworkTypeNone;
  OnNetworkChanged(type, type != kNetworkTypeNone);
}

}  // namespace util::networkinfo
